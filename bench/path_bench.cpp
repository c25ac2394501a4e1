// The per-frame paths inside the program, one frame at a time: a log line (addLogLine with the 200-line
// trim), the log's refresh, and one server arrival from its bytes to the serial write, through the real
// main window (offscreen), the real server link and the real serial component on a pseudo-terminal. Only
// the socket is a stand-in: its bytes are handed over as the component would hand them.
#include "support/fake_tcp_socket.h"
#include "components/qt_serial_port.h"
#include "config/settings.h"
#include "radio/frame_codec.h"
#include "support/server_sessions.h"
#include "shell/main_window.h"
#include "tools/pty/pseudo_terminal.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

// Every heap allocation of the process is counted, as in codec_bench.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_realloc(void *, std::size_t);
void *malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *realloc(void *p, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

namespace {

using namespace wavepost;

// The modem's end of the serial line: a raw pseudo-terminal whose slave is the program's ports/com1.
class Modem
{
public:
    explicit Modem(const QString &folder)
    {
        m_ok = m_pty.open() && m_pty.linkAt(QDir(folder).filePath(QStringLiteral("ports/com1")));
    }
    bool ok() const { return m_ok; }

    // Reads what has arrived; returns the number of bytes.
    qint64 drain()
    {
        qint64 total = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                total += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return total;
        }
    }

private:
    pty::PseudoTerminal m_pty;
    bool m_ok = false;
};

// The program's main window over the real serial component and a stand-in socket, shown offscreen,
// logged in, its log full (200 lines) so that every new line trims one.
struct Program
{
    Program()
        : modem(dir.path())
        , serial(dir.path())
    {
        appSettings = AppSettingsRecord{};
        appSettings.iniPath = QDir(dir.path()).filePath(QStringLiteral("wavepost.ini"));
        appSettings.comPort = 1;
        appSettings.comSettings = QStringLiteral("115200,n,8,1");
        appSettings.serverAddress = QStringLiteral("127.0.0.1");
        appSettings.serverPort = 3607;
        form = std::make_unique<MainWindow>(serial, socket);
        form->load();
        form->relay().serialLink().tryPort();
        form->show();
        socket.socketState = TcpSocket::Connected;
        form->relay().serverLink().setSession(loggedIn(0));
        for (int i = 0; i < MainWindow::kMaxLines; ++i)
            form->addLogLine(QStringLiteral("<RX> RMI (1.2.3) 64 bytes"));
        form->eventLog->refresh();
        QApplication::processEvents();
    }
    ~Program() { form.reset(); }

    bool ready() const { return modem.ok() && serial.portOpen() && form->eventLog->count() == MainWindow::kMaxLines; }

    QTemporaryDir dir;
    Modem modem;
    QtSerialPort serial;
    FakeTcpSocket socket;
    std::unique_ptr<MainWindow> form;
};

// Made at the first benchmark, gone before the application object.
std::unique_ptr<Program> g_program;

Program &program()
{
    if (!g_program)
        g_program = std::make_unique<Program>();
    return *g_program;
}

void reportAllocations(benchmark::State &state, std::uint64_t before)
{
    state.counters["allocs"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}

// The bodies of the benchmark loops, apart so that an instruction profiler can count them alone
// (valgrind --tool=callgrind --toggle-collect='*wavepostPath*').
[[gnu::noinline]] void wavepostPathLogLine(Program &p, const QString &text)
{
    p.form->addLogLine(text);
}

[[gnu::noinline]] void wavepostPathLogLineAndTurn(Program &p, const QString &text)
{
    p.form->addLogLine(text);
    QApplication::processEvents();
}

// The lines a relay writes, with radio addresses in turn: lines in view differ, as they would.
QString txLine(int n)
{
    return QStringLiteral("<TX> RMI (9.8.%1) 64 bytes").arg(n & 0xFF);
}

[[gnu::noinline]] void wavepostPathRefresh(Program &p)
{
    p.form->eventLog->refresh();
    QApplication::processEvents();
}

[[gnu::noinline]] void wavepostPathServerArrival(Program &p, const QByteArray &frame)
{
    p.socket.fireDataArrival(frame);
    QApplication::processEvents();
}

// One log line, as every relayed frame writes one: time stamp, standard output, held for the refresh
// (which adds, trims to 200 and follows the newest line for all lines held).
void BM_LogLine(benchmark::State &state)
{
    Program &p = program();
    if (!p.ready()) {
        state.SkipWithError("the window or its serial port did not come up");
        return;
    }
    const QString text = txLine(7);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state)
        wavepostPathLogLine(p, text);
    reportAllocations(state, before);
    p.form->eventLog->refresh();
    QApplication::processEvents();
    if (p.form->eventLog->count() != MainWindow::kMaxLines)
        state.SkipWithError("the log did not keep 200 lines");
}
BENCHMARK(BM_LogLine);

// A log line and one turn of the event loop after it, as a frame that comes on its own gets: the list's
// delayed layout, and every 50 ms the refresh and its paint.
void BM_LogLineAndTurn(benchmark::State &state)
{
    Program &p = program();
    if (!p.ready()) {
        state.SkipWithError("the window or its serial port did not come up");
        return;
    }
    QStringList texts;
    for (int i = 0; i < 256; ++i)
        texts << txLine(i);
    int n = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state)
        wavepostPathLogLineAndTurn(p, texts[n++ & 0xFF]);
    reportAllocations(state, before);
}
BENCHMARK(BM_LogLineAndTurn);

// The refresh after N new lines: scroll to the newest and paint the list once. 5 is a refresh at 100
// frames/s (lines stay in view over several refreshes), 30 one at 500 frames/s and more (every line in
// view is new).
void BM_LogRefresh(benchmark::State &state)
{
    Program &p = program();
    if (!p.ready()) {
        state.SkipWithError("the window or its serial port did not come up");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < state.range(0); ++i)
            p.form->addLogLine(txLine(n++));
        QApplication::processEvents();
        state.ResumeTiming();
        wavepostPathRefresh(p);
    }
}
BENCHMARK(BM_LogRefresh)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);

// One arrival of one 64-byte data frame, from the socket's bytes to the serial write, with the turn of the
// event loop after it (where a queued write or the list's layout would run). The modem reads every 32
// frames; at the end every byte must have reached it.
void BM_ServerArrival(benchmark::State &state)
{
    Program &p = program();
    if (!p.ready()) {
        state.SkipWithError("the window or its serial port did not come up");
        return;
    }
    QByteArray payload(60, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + 1);
    payload[0] = 9;
    payload[1] = 8;
    QList<QByteArray> frames;
    for (int i = 0; i < 256; ++i) {
        payload[2] = char(i);
        frames << encodeFrame(payload);
    }
    p.modem.drain();
    qint64 expected = 0;
    qint64 received = 0;
    const std::uint64_t before = g_allocations.load();
    int n = 0;
    for (auto _ : state) {
        const QByteArray &frame = frames[n++ & 0xFF];
        wavepostPathServerArrival(p, frame);
        expected += frame.size();
        if (n % 32 == 0)
            received += p.modem.drain();
    }
    reportAllocations(state, before);
    for (int i = 0; i < 1000 && received < expected; ++i) {
        QApplication::processEvents();
        received += p.modem.drain();
        if (received < expected)
            ::usleep(1000);
    }
    if (received != expected)
        state.SkipWithError("frames did not reach the modem whole");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerArrival);

// Keeps the figures of each benchmark (the median when repeated) and prints rows for bench/run's table.
class RowReporter : public benchmark::ConsoleReporter
{
public:
    RowReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    struct Figures
    {
        double ns = -1;
        double allocs = -1;
        bool median = false;
    };
    std::map<std::string, Figures> figures;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            Figures &f = figures[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)];
            if (run.run_type != Run::RT_Aggregate && f.median)
                continue;
            f.median = run.run_type == Run::RT_Aggregate;
            f.ns = run.GetAdjustedCPUTime() * multiplier(run.time_unit);
            const auto a = run.counters.find("allocs");
            f.allocs = a == run.counters.end() ? -1 : a->second.value;
        }
    }

private:
    static double multiplier(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }
};

void row(const char *measure, const RowReporter::Figures &f, bool withAllocs)
{
    if (f.ns < 0)
        return;
    char value[96];
    if (withAllocs && f.allocs >= 0)
        std::snprintf(value, sizeof value, "%.2f us; %.1f allocations", f.ns / 1000, f.allocs);
    else
        std::snprintf(value, sizeof value, "%.2f us", f.ns / 1000);
    std::printf("ROW|path|%s|%s|-|-|-|-\n", measure, value);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    program(); // set up before any benchmark runs, so that no profile counts it
    RowReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_program.reset();

    row("log line: addLogLine at 200 lines (CPU)", reporter.figures["BM_LogLine"], true);
    row("log line and the turn after it (CPU)", reporter.figures["BM_LogLineAndTurn"], true);
    row("log refresh after 5 new lines (100 frames/s): scroll and paint (CPU)", reporter.figures["BM_LogRefresh/5"], false);
    row("log refresh after 30 new lines (500 frames/s and more): scroll and paint (CPU)",
        reporter.figures["BM_LogRefresh/30"], false);
    row("server arrival of one frame to the serial write, with its turn (CPU)", reporter.figures["BM_ServerArrival"],
        true);
    return 0;
}
