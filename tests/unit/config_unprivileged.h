#pragma once

// Processes under an account without privileges, as an operator's account runs the program. The tests run
// as root in CI, where the system lets every write through and a read-only file or folder refuses
// nothing; there the process runs as nobody, through setpriv. Run by an ordinary account, the process
// runs as that account, which is unprivileged already.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace wavepost::testing {

struct Unprivileged
{
    uid_t uid = 0;
    gid_t gid = 0;
    // Put in front of a command to run it as the account; empty when the tests' own account is the one.
    QStringList launcher;
    // Why no such process can be started here; empty when it can.
    QString unavailable;
    // Whether files can be given to the account (the tests run as root).
    bool asRoot = false;

    // Gives `path` to the account (as root; otherwise it is the tests' own already). True on success.
    bool own(const QString &path) const
    {
        return !asRoot || ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }
};

inline Unprivileged unprivilegedAccount()
{
    Unprivileged account;
    if (::geteuid() != 0) {
        account.uid = ::geteuid();
        account.gid = ::getegid();
        return account;
    }
    account.asRoot = true;
    const passwd *user = ::getpwnam("nobody");
    if (!user) {
        account.unavailable = QStringLiteral("this machine has no account named nobody");
        return account;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        account.unavailable = QStringLiteral("setpriv (util-linux) is not installed");
        return account;
    }
    const group *nogroup = ::getgrnam("nogroup");
    account.uid = user->pw_uid;
    account.gid = nogroup ? nogroup->gr_gid : user->pw_gid;
    account.launcher = {setpriv, QStringLiteral("--reuid=%1").arg(account.uid),
                        QStringLiteral("--regid=%1").arg(account.gid), QStringLiteral("--clear-groups")};
    return account;
}

struct ProcessRun
{
    int exitCode = -1; // -1: did not start or did not end in time
    QByteArray output; // standard output and error together
};

inline ProcessRun runAs(const Unprivileged &account, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList command = account.launcher + QStringList{program} + arguments;
    process.start(command.takeFirst(), command);
    ProcessRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = process.readAll();
        return run;
    }
    run.output = process.readAll();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

#ifdef WAVEPOST_ACCESSOR_PROCESS
// A copy of config_accessor_process where the account can run it: a folder of its own, open to all (the
// build tree may lie where the account cannot go).
class AccessorProcess
{
public:
    explicit AccessorProcess(Unprivileged account)
        : m_account(std::move(account))
    {
        const QString copy = m_dir.filePath(QStringLiteral("config_accessor_process"));
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::ExeOther;
        m_valid = m_dir.isValid() && QFile::copy(QStringLiteral(WAVEPOST_ACCESSOR_PROCESS), copy)
                  && QFile::setPermissions(m_dir.path(), open) && QFile::setPermissions(copy, open);
        m_program = copy;
    }

    bool isValid() const { return m_valid; }

    ProcessRun write(const QString &file, const QString &section, const QString &key, const QString &value) const
    {
        return runAs(m_account, m_program, {QStringLiteral("write"), file, section, key, value});
    }
    ProcessRun read(const QString &file, const QString &section, const QString &key, const QString &dflt) const
    {
        return runAs(m_account, m_program, {QStringLiteral("read"), file, section, key, dflt});
    }

private:
    Unprivileged m_account;
    QTemporaryDir m_dir;
    QString m_program;
    bool m_valid = false;
};
#endif

} // namespace wavepost::testing
