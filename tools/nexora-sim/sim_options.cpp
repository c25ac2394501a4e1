/*
 * Turns the argument list into a role plus a checked set of settings for either the simulated
 * server or the simulated modem. The role word is read by hand first, because it decides which
 * options exist; it is then cut from the list and Qt's parser handles the rest. Values arrive as
 * text, defaults included, and pass through small range-checking parsers into a sending plan both
 * roles share, then into the settings of the chosen role. The first bad value stops the parse with
 * a message naming the option, so settings are complete only after a true return. Help requests
 * end the process from inside the parse.
 */
#include "sim_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace wavepost::sim {

namespace {

// Printed when help is asked for without a role, before any option parser exists. It goes out
// through fputs, which adds no line end, so the text has to carry its own last newline.
const char *const kOverview =
    "nexora-sim: a simulated Nexora server and a simulated radio modem for the Wavepost relay.\n"
    "\n"
    "  nexora-sim server [options]   TCP server speaking the relay's login, keep-alives and frames\n"
    "  nexora-sim modem [options]    pseudo-terminal acting as the radio modem on the serial port\n"
    "\n"
    "Run `nexora-sim server --help` or `nexora-sim modem --help` for the options of each role.\n"
    "Each event is one line on standard output; SIGINT or SIGTERM ends the program cleanly.\n";

// Used as the parser's application description, so Qt adds the usage line and the option list
// around it. The line formats are written out by hand and mirror what SimServer prints: a changed
// event line there needs the same change here.
const char *const kServerHelp =
    "Simulated Nexora server: accepts one client at a time (a new one replaces the old), reads frames,\n"
    "answers the login \"S<version>:<password>\", counts keep-alives and can send radio data frames.\n"
    "\n"
    "Lines printed (one per event):\n"
    "  listening <address>:<port>\n"
    "  connect <peer>:<port>\n"
    "  disconnect <peer>:<port> replaced|closed-by-peer|drop-after|error <text>\n"
    "  login <version> password ok|wrong|unchecked answer OK|UPDATE|INACTIVE|CNTD|BADPASS|none\n"
    "  keepalive A|B total <n> [replied]\n"
    "  rx radio <a.b.c|-> <raw length> bytes <payload hex, or raw frame hex with --raw-hex>\n"
    "  tx radio ... / tx-dropped radio ...   (same fields, for data frames sent or dropped)\n"
    "  tx-done <n> frames\n"
    "  bad-crc <raw length> bytes <raw hex> / short <raw length> bytes <raw hex> / oversized over <n> bytes\n"
    "  summary ...   (counters, at exit)";

// Takes the same place for the modem role. Both help texts are converted with fromLatin1, so
// characters outside Latin-1 would come out garbled; plain ASCII avoids that.
const char *const kModemHelp =
    "Simulated radio modem: a pseudo-terminal in raw mode whose slave can be linked where the relay looks\n"
    "for its serial port. Sends radio frames and reports every frame written to it.\n"
    "\n"
    "Lines printed (one per event):\n"
    "  pty <slave path> link <link path|->\n"
    "  tx radio <a.b.c> <raw length> bytes <payload hex, or raw frame hex with --raw-hex>\n"
    "  tx-dropped radio ...   (the relay did not read and the buffer is full)\n"
    "  tx-done <n> frames\n"
    "  rx radio <a.b.c|-> <raw length> bytes <hex>\n"
    "  bad-crc <raw length> bytes <raw hex> (with --check-crc) / short ... / oversized over <n> bytes\n"
    "  summary ...   (counters, at exit)";

// "N/s" or "N": frames per second, fractions allowed.
std::optional<double> parseRate(QString text)
{
    // Just this suffix is cut: "2.5/s" becomes "2.5" and yields 2.5, the same as a bare "2.5".
    // Another unit such as "30/min" stays whole and fails the number conversion below.
    if (text.endsWith(QStringLiteral("/s")))
        text.chop(2);
    bool ok = false;
    const double rate = text.toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate <= 0.0 || rate > FramePacer::kMaxRate)
        return std::nullopt;
    return rate;
}

// Parses a whole number and accepts both bounds themselves: with 0 and 65535, "65535" passes and
// "65536" gives nullopt. Text that is not a decimal integer, or is too large for 64 bits, clears
// ok and is refused the same way, so callers need no overflow check of their own.
std::optional<qint64> parseCount(const QString &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QCommandLineOption rateOption()
{
    // The default is text in the form a user would type, so it goes through parseRate like any
    // other value. The help sentence repeats it by hand; the two have to be changed together.
    return {QStringLiteral("rate"), QStringLiteral("Frames per second, as N/s or N (default 1/s)."),
            QStringLiteral("N/s"), QStringLiteral("1/s")};
}
QCommandLineOption countOption()
{
    return {QStringLiteral("count"), QStringLiteral("Frames to send in all; 0 sends without end (default 0)."),
            QStringLiteral("N"), QStringLiteral("0")};
}
QCommandLineOption payloadSizeOption()
{
    // The limits shown in the help come from the same constants parse() checks against, so the two
    // cannot drift apart. The default of 8 does stand twice, in the sentence and as the last
    // argument.
    return {QStringLiteral("payload-size"),
            QStringLiteral("Payload bytes per frame before the CRC, the 3 address bytes included, %1..%2 "
                           "(default 8). The payload is the address, a 32-bit sequence number and a running "
                           "byte pattern.")
                .arg(FramePacer::kMinPayloadSize)
                .arg(FramePacer::kMaxPayloadSize),
            QStringLiteral("N"), QStringLiteral("8")};
}
QCommandLineOption rawHexOption()
{
    // Without a value name the option is a plain flag: it takes no argument and is read with
    // isSet(), never with value().
    return {QStringLiteral("raw-hex"),
            QStringLiteral("Print the raw frame (END bytes, escapes, CRC) instead of the payload in hex.")};
}
QCommandLineOption quietOption()
{
    return {QStringLiteral("quiet"),
            QStringLiteral("Leave out the per-frame lines (rx/tx/keepalive); other events and the summary stay.")};
}

} // namespace

// Stores the message for error() and returns false, so that a check can report and leave parse()
// in one return statement.
bool SimOptions::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool SimOptions::parse(const QStringList &arguments)
{
    // value() gives an empty string when the index is out of range, so a call with no arguments
    // gets the "a role is needed" message instead of an out-of-bounds access. Index 0 is the
    // program name.
    const QString role = arguments.value(1);
    if (role == QStringLiteral("server"))
        m_role = Role::Server;
    else if (role == QStringLiteral("modem"))
        m_role = Role::Modem;
    else if (role == QStringLiteral("--help") || role == QStringLiteral("-h")) {
        // This is help without a role; help after a role is handled further down, once that role's
        // options are known.
        std::fputs(kOverview, stdout);
        std::exit(0);
    } else
        return fail(role.isEmpty() ? QStringLiteral("a role is needed: server or modem (see --help)")
                                   : QStringLiteral("unknown role '%1': server or modem (see --help)").arg(role));

    QCommandLineParser parser;
    // Makes "-rate 5" mean the same as "--rate 5". In Qt's default mode the single dash would be
    // read as a bundle of one-letter options r, a, t and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    // Declared for the usage line of the help only. The role word is removed before parsing, so it
    // never shows up among the positional arguments.
    parser.addPositionalArgument(role, QStringLiteral("The role to play."));

    // The option objects live to the end of parse() because they are also the keys: value() and
    // isSet() look a result up by the option they are given.
    const QCommandLineOption rate = rateOption();
    const QCommandLineOption count = countOption();
    const QCommandLineOption payloadSize = payloadSizeOption();
    const QCommandLineOption rawHex = rawHexOption();
    const QCommandLineOption quiet = quietOption();
    // Server options.
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one (default 3607). The "
                                                 "first line tells which: \"listening <address>:<port>\"."),
                                  QStringLiteral("port"), QStringLiteral("3607"));
    // Has no default on purpose: isSet() then tells a server that checks passwords from one that
    // takes any password.
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The password a login must carry; a wrong one gets BADPASS "
                                                     "(unless --answer none). Without it every login is "
                                                     "answered as --answer says."),
                                      QStringLiteral("text"));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("Answer to a login with the right password: OK, UPDATE, "
                                                   "INACTIVE, CNTD, BADPASS or none (default OK)."),
                                    QStringLiteral("word"), QStringLiteral("OK"));
    const QCommandLineOption sendTo(QStringLiteral("send-to"),
                                    QStringLiteral("Send data frames to radio address a.b.c once the client is "
                                                   "logged in, or at once with --send-at-connect (repeatable, "
                                                   "or a comma list: used in turn)."),
                                    QStringLiteral("a.b.c"));
    const QCommandLineOption sendAtConnect(QStringLiteral("send-at-connect"),
                                           QStringLiteral("Start sending data frames as soon as a client connects, "
                                                          "without waiting for its login (for a client that never "
                                                          "logs in, such as a bridge to the modem)."));
    const QCommandLineOption dropAfter(QStringLiteral("drop-after"),
                                       QStringLiteral("Close each connection after it has sent N frames "
                                                      "(0: never, the default)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption noReply(QStringLiteral("no-keepalive-reply"),
                                     QStringLiteral("Do not answer keep-alives with \"A\" (by default a "
                                                    "logged-in client's keep-alive gets one, which keeps the "
                                                    "relay's silence time-out away)."));
    // Modem options.
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Symbolic link to create at this path, pointing at the "
                                                 "terminal (e.g. build/bin/ports/com1). An existing link is "
                                                 "replaced, any other file is left alone and the modem does "
                                                 "not start. The link is removed at exit."),
                                  QStringLiteral("path"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("Send radio frames from address a.b.c (repeatable, or a comma "
                                                 "list: used in turn)."),
                                  QStringLiteral("a.b.c"));
    const QCommandLineOption checkCrc(QStringLiteral("check-crc"),
                                      QStringLiteral("Check each received frame's CRC and report bad ones as "
                                                     "bad-crc lines instead of rx lines."));
    const QCommandLineOption startDelay(QStringLiteral("start-delay"),
                                        QStringLiteral("Wait this many milliseconds before the first frame "
                                                       "(default 0)."),
                                        QStringLiteral("ms"), QStringLiteral("0"));

    QStringList addressTexts;
    // Registers just the options of the chosen role. An option of the other role, such as --port
    // after "modem", is thus an unknown option and fails in parser.parse() rather than being
    // silently ignored.
    if (m_role == Role::Server) {
        parser.setApplicationDescription(QString::fromLatin1(kServerHelp));
        parser.addOptions({address, port, password, answer, sendTo, sendAtConnect, rate, count, payloadSize,
                           dropAfter, noReply, rawHex, quiet});
    } else {
        parser.setApplicationDescription(QString::fromLatin1(kModemHelp));
        parser.addOptions({link, from, rate, count, payloadSize, startDelay, checkCrc, rawHex, quiet});
    }
    QStringList rest = arguments;
    // Qt's parser skips the first entry as the program name, so that one stays and only the role
    // goes. For "nexora-sim server --port 0" the parser is given "nexora-sim --port 0". The index
    // exists, because an empty role has already returned above.
    rest.removeAt(1);
    // parse() leaves errors to the caller, whereas process() would print them and exit by itself.
    // In return, the help option has to be looked for by hand, and showHelp() does not come back.
    if (!parser.parse(rest))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    // With the role gone no bare word is expected, so a leftover one, such as a value typed
    // without its option, is reported instead of dropped.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    m_quiet = parser.isSet(quiet);

    FramePacer::Plan plan;
    const auto rateValue = parseRate(parser.value(rate));
    if (!rateValue)
        return fail(QStringLiteral("--rate: '%1' is not a rate above 0 and up to %2/s")
                        .arg(parser.value(rate))
                        .arg(FramePacer::kMaxRate));
    plan.rate = *rateValue;
    // The upper bound is the largest 64-bit value, so in effect only negative numbers and text
    // that is no number are refused.
    const auto countValue = parseCount(parser.value(count), 0, std::numeric_limits<qint64>::max());
    if (!countValue)
        return fail(QStringLiteral("--count: '%1' is not a whole number from 0").arg(parser.value(count)));
    plan.count = *countValue;
    const auto sizeValue =
        parseCount(parser.value(payloadSize), FramePacer::kMinPayloadSize, FramePacer::kMaxPayloadSize);
    if (!sizeValue)
        return fail(QStringLiteral("--payload-size: '%1' is not a number from %2 to %3")
                        .arg(parser.value(payloadSize))
                        .arg(FramePacer::kMinPayloadSize)
                        .arg(FramePacer::kMaxPayloadSize));
    // Narrowing to int loses nothing, since the value has just been checked against the two
    // payload size limits.
    plan.payloadSize = int(*sizeValue);
    // Both roles fill the same plan and differ only in the option that names the addresses. Lists
    // from repeated options are joined in order: "--send-to 1.2.3,4.5.6 --send-to 7.8.9" gives
    // three addresses. With no such option the loop does not run and the plan stays without
    // addresses, which means nothing is sent.
    const QCommandLineOption &addressOption = m_role == Role::Server ? sendTo : from;
    for (const QString &text : parser.values(addressOption)) {
        const QList<SimAddress> list = SimAddress::parseList(text);
        // An empty list is how parseList shows that the text could not be used. names().first()
        // puts "send-to" or "from" into the message, whichever the role uses.
        if (list.isEmpty())
            return fail(QStringLiteral("--%1: '%2' is not a list of radio addresses a.b.c (0..255 each)")
                            .arg(addressOption.names().first(), text));
        plan.addresses << list;
    }

    if (m_role == Role::Server) {
        // A reference to the member, so each value lands there as soon as it passes its check. A
        // later failure leaves the earlier ones in place, and the settings are not for use after a
        // false return.
        SimServer::Options &o = m_server;
        o.plan = plan;
        o.rawHex = parser.isSet(rawHex);
        o.keepaliveReply = !parser.isSet(noReply);
        o.sendAtConnect = parser.isSet(sendAtConnect);
        if (!o.address.setAddress(parser.value(address)))
            return fail(QStringLiteral("--address: '%1' is not an IP address").arg(parser.value(address)));
        const auto portValue = parseCount(parser.value(port), 0, 65535);
        if (!portValue)
            return fail(QStringLiteral("--port: '%1' is not a port number 0..65535").arg(parser.value(port)));
        // The 0..65535 check above is what lets the number fit quint16; without it 65536 would
        // wrap to 0 and listen on a free port.
        o.port = quint16(*portValue);
        if (parser.isSet(password))
            o.password = parser.value(password).toLatin1();
        const QString word = parser.value(answer);
        static const QStringList words = {QStringLiteral("OK"), QStringLiteral("UPDATE"), QStringLiteral("INACTIVE"),
                                          QStringLiteral("CNTD"), QStringLiteral("BADPASS")};
        // "none" becomes an empty answer, which SimServer takes as staying silent. The other words
        // are matched in any case but stored in capitals, so "update" is sent as "UPDATE", the
        // spelling the server's own comparison expects.
        if (word.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0)
            o.answer.clear();
        else if (words.contains(word.toUpper()))
            o.answer = word.toUpper().toLatin1();
        else
            return fail(QStringLiteral("--answer: '%1' is not one of OK, UPDATE, INACTIVE, CNTD, BADPASS, none")
                            .arg(word));
        const auto dropValue = parseCount(parser.value(dropAfter), 0, std::numeric_limits<qint64>::max());
        if (!dropValue)
            return fail(QStringLiteral("--drop-after: '%1' is not a whole number from 0").arg(parser.value(dropAfter)));
        o.dropAfter = *dropValue;
    } else {
        SimModem::Options &o = m_modem;
        o.plan = plan;
        o.link = parser.value(link);
        o.checkCrc = parser.isSet(checkCrc);
        o.rawHex = parser.isSet(rawHex);
        // The limit is one day, 86,400,000 ms, well within an int, so the narrowing below cannot
        // overflow.
        const auto delayValue = parseCount(parser.value(startDelay), 0, 24 * 3600 * 1000);
        if (!delayValue)
            return fail(QStringLiteral("--start-delay: '%1' is not a number of milliseconds")
                            .arg(parser.value(startDelay)));
        o.startDelayMs = int(*delayValue);
    }
    return true;
}

} // namespace wavepost::sim
