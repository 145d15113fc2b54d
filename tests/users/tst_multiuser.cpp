// Two colleagues in one group share one settings file on one computer. Every write, by either of them or by
// root, must leave the file what it was: owner, group, mode, ACL, extended attributes, hard links and
// symbolic links. Each write runs in a worker process as that user.
#include "settings/inifile.h"
#include "tests/hardening/workload.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString Group = QStringLiteral("zusgrp");
const QString Owner = QStringLiteral("zus1");     // owns the settings file
const QString Colleague = QStringLiteral("zus2"); // the other member of the group
const QString Root = QStringLiteral("root");

const QByteArray Preset = "[Info]\r\nHelp=0\r\nRun=21-10-1998 10:15:00\r\n[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n";
const QString TeamSection = QStringLiteral("Team");

// Runs a command to its end; its standard error goes to the test's log when it fails.
int run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000))
        return -1;
    if (process.exitCode() != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(' ')),
                 process.readAllStandardError().constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray output(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// useradd and groupadd give up while another program holds the lock on /etc/passwd: try a few times.
bool account(const QString &program, const QStringList &args)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (run(program, args) == 0)
            return true;
        QThread::msleep(250);
    }
    return false;
}

uid_t uidOf(const QString &user)
{
    const passwd *entry = getpwnam(qPrintable(user));
    return entry ? entry->pw_uid : uid_t(-1);
}

gid_t gidOf(const QString &group)
{
    const struct group *entry = getgrnam(qPrintable(group));
    return entry ? entry->gr_gid : gid_t(-1);
}

// Everything about one name of the settings file that a write must not change.
struct NameState {
    QByteArray linkTarget; // the text of a symbolic link, empty for the file itself
    dev_t device = 0;      // of the file the name leads to
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    QByteArray acl;
    QMap<QByteArray, QByteArray> xattrs; // the ACL's own attribute among them
};

QMap<QByteArray, QByteArray> xattrsOf(const QByteArray &path)
{
    QMap<QByteArray, QByteArray> attributes;
    QByteArray names(65536, '\0');
    const ssize_t size = listxattr(path.constData(), names.data(), size_t(names.size()));
    if (size <= 0)
        return attributes;
    for (const QByteArray &name : names.left(size).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t length = getxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        attributes.insert(name, value.left(std::max<ssize_t>(length, 0)));
    }
    return attributes;
}

NameState stateOf(const QString &name)
{
    NameState state;
    const QByteArray path = QFile::encodeName(name);
    struct stat link {};
    if (lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        state.linkTarget = QFile::encodeName(QFile::symLinkTarget(name));
    struct stat file {};
    if (stat(path.constData(), &file) != 0)
        return state;
    state.device = file.st_dev;
    state.inode = file.st_ino;
    state.owner = file.st_uid;
    state.group = file.st_gid;
    state.mode = file.st_mode;
    state.links = file.st_nlink;
    state.acl = output(QStringLiteral("getfacl"), {"--omit-header", "--numeric", "--absolute-names", name});
    state.xattrs = xattrsOf(path);
    return state;
}

// Compares what a write must keep; the inode only where two names must stay one file.
void compareKept(const QString &name, const NameState &before, const NameState &after)
{
    const QByteArray where = QFile::encodeName(name);
    QVERIFY2(after.inode != 0, where + " is gone");
    QCOMPARE(after.linkTarget, before.linkTarget);
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
    QCOMPARE(QString::number(after.mode, 8), QString::number(before.mode, 8));
    QCOMPARE(after.links, before.links);
    QCOMPARE(after.acl, before.acl);
    QCOMPARE(after.xattrs, before.xattrs);
}

// How the settings file is laid out before the writes.
enum class Layout {
    OneName,          // program/zoppel.ini
    HardLink,         // also program2/zoppel.ini, a second name of the same file
    LinkIntoHome,     // program/zoppel.ini -> home/zoppel.ini, home belongs to the owner (0755)
    LinkToGroupFolder // program/zoppel.ini -> shared/zoppel.ini, shared is a setgid group folder
};

struct Case {
    mode_t folderMode = 02775; // the program folder, root:zusgrp
    mode_t fileMode = 0664;    // the settings file, zus1:zusgrp
    Layout layout = Layout::OneName;
    QString acl{};         // setfacl -m entries for the file
    bool xattr = false;    // a user attribute on the file
    QStringList writers{}; // one write each, in turn, through the names in turn
};

} // namespace

Q_DECLARE_METATYPE(Case)

class TestMultiUser : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_bin; // a copy of the worker that every test user can run
    QString m_worker;
    bool m_usersMade = false;

    // The worker as `user`, with the group's membership, or as root itself.
    std::unique_ptr<QProcess> startWorker(const QString &user, const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        if (user == Root)
            process->start(m_worker, args);
        else
            process->start(QStringLiteral("setpriv"),
                           QStringList{"--reuid", user, "--regid", Group, "--init-groups", m_worker} + args);
        return process;
    }

    // One write of Team/KEY = VALUE; the exit code, and standard error in `error`.
    int write(const QString &user, const QString &path, const QString &key, const QString &value, QByteArray &error)
    {
        auto worker = startWorker(user, {QStringLiteral("write"), path, TeamSection, key, value});
        if (!worker->waitForFinished(30000))
            return -1;
        error = worker->readAllStandardError();
        return worker->exitStatus() == QProcess::NormalExit ? worker->exitCode() : -1;
    }

    static void makeFolder(const QString &path, const QString &user, mode_t mode)
    {
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(chown(QFile::encodeName(path).constData(), uidOf(user), gidOf(Group)), 0);
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    static void makeFile(const QString &path, mode_t mode)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(Preset), Preset.size());
        file.close();
        QCOMPARE(chown(QFile::encodeName(path).constData(), uidOf(Owner), gidOf(Group)), 0);
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    static QString sandboxIn(QTemporaryDir &dir)
    {
        // Every test user has to reach the folders inside.
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        return dir.path();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("making the test users needs root");
        for (const char *tool : {"useradd", "userdel", "groupadd", "groupdel", "setpriv", "getfacl", "setfacl"})
            if (QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
                    .isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/install-deps.sh test)").arg(tool)));

        // Left over from a run that was killed.
        for (const QString &user : {Owner, Colleague})
            if (uidOf(user) != uid_t(-1))
                QVERIFY(account("userdel", {user}));
        if (gidOf(Group) != gid_t(-1))
            QVERIFY(account("groupdel", {Group}));

        QVERIFY(account("groupadd", {Group}));
        for (const QString &user : {Owner, Colleague})
            QVERIFY(account("useradd", {"--no-create-home", "--gid", Group, "--shell", "/usr/sbin/nologin", user}));
        m_usersMade = true;

        m_worker = QDir(sandboxIn(m_bin)).filePath(QStringLiteral("iniworker"));
        QVERIFY(QFile::copy(QStringLiteral(INIWORKER), m_worker));
        QVERIFY(QFile::setPermissions(m_worker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther));
    }

    void cleanupTestCase()
    {
        if (!m_usersMade)
            return;
        for (const QString &user : {Owner, Colleague})
            account("userdel", {user});
        account("groupdel", {Group});
    }

    // Writes by both colleagues in turn, and by root: after every write each name of the file still leads to
    // the same kind of file with the same owner, group, mode, links, ACL and attributes, and every name shows
    // every write so far.
    void writesKeepTheFile_data()
    {
        QTest::addColumn<Case>("setup");
        const QStringList turns{Colleague, Owner, Colleague, Owner};
        QTest::newRow("setgid group folder") << Case{.folderMode = 02775, .writers = turns};
        QTest::newRow("sticky setgid group folder") << Case{.folderMode = 03775, .writers = turns};
        QTest::newRow("plain folder, file 0644, the owner alone")
            << Case{.folderMode = 0775, .fileMode = 0644, .writers = {Owner, Owner}};
        QTest::newRow("read-only program folder, writable file") << Case{.folderMode = 0555, .writers = turns};
        QTest::newRow("read-only setgid program folder") << Case{.folderMode = 02555, .writers = turns};
        QTest::newRow("ACL: group read-only, colleague by name")
            << Case{.acl = QStringLiteral("g::r--,u:zus2:rw-"), .writers = turns};
        QTest::newRow("ACL in a sticky folder")
            << Case{.folderMode = 03775, .acl = QStringLiteral("g::r--,u:zus2:rw-"), .writers = turns};
        QTest::newRow("extended attribute") << Case{.xattr = true, .writers = turns};
        QTest::newRow("hard link in a second program folder") << Case{.layout = Layout::HardLink, .writers = turns};
        QTest::newRow("hard link, read-only folders")
            << Case{.folderMode = 0555, .layout = Layout::HardLink, .writers = turns};
        QTest::newRow("link into the owner's home, read-only program folder")
            << Case{.folderMode = 0555, .layout = Layout::LinkIntoHome, .writers = turns};
        QTest::newRow("link to a file in a group folder")
            << Case{.layout = Layout::LinkToGroupFolder, .writers = turns};
        QTest::newRow("root writes, then the owner") << Case{.writers = {Root, Owner, Colleague}};
        QTest::newRow("root in a sticky folder, then the colleague")
            << Case{.folderMode = 03775, .writers = {Root, Colleague, Owner}};
        QTest::newRow("root on a hard link with an ACL and an attribute")
            << Case{.layout = Layout::HardLink,
                    .acl = QStringLiteral("g::r--,u:zus2:rw-"),
                    .xattr = true,
                    .writers = {Root, Colleague, Root, Owner}};
    }

    void writesKeepTheFile()
    {
        QFETCH(Case, setup);
        QTemporaryDir dir;
        const QDir top(sandboxIn(dir));
        const QString program = top.filePath(QStringLiteral("program"));
        QStringList names{program + QStringLiteral("/zoppel.ini")};
        QString real = names[0];

        switch (setup.layout) {
        case Layout::OneName:
            break;
        case Layout::HardLink:
            names.append(top.filePath(QStringLiteral("program2/zoppel.ini")));
            break;
        case Layout::LinkIntoHome:
            real = top.filePath(QStringLiteral("home/zoppel.ini"));
            makeFolder(top.filePath(QStringLiteral("home")), Owner, 0755);
            break;
        case Layout::LinkToGroupFolder:
            real = top.filePath(QStringLiteral("shared/zoppel.ini"));
            makeFolder(top.filePath(QStringLiteral("shared")), Root, 02775);
            break;
        }
        QVERIFY(QDir().mkpath(program));
        makeFile(real, setup.fileMode);
        if (real != names[0])
            QVERIFY(QFile::link(real, names[0]));
        if (setup.layout == Layout::HardLink) {
            QVERIFY(QDir().mkpath(top.filePath(QStringLiteral("program2"))));
            QCOMPARE(link(QFile::encodeName(real).constData(), QFile::encodeName(names[1]).constData()), 0);
            makeFolder(top.filePath(QStringLiteral("program2")), Root, setup.folderMode);
        }
        makeFolder(program, Root, setup.folderMode);
        if (!setup.acl.isEmpty() && run(QStringLiteral("setfacl"), {"-m", setup.acl, real}) != 0)
            QSKIP("this file system keeps no ACL");
        if (setup.xattr && setxattr(QFile::encodeName(real).constData(), "user.zoppel.team", "koffie", 6, 0) != 0)
            QSKIP("this file system keeps no user attributes");
        if (!setup.acl.isEmpty())
            QCOMPARE(stateOf(real).acl.contains("group::r--"), true);

        std::vector<NameState> before;
        for (const QString &name : names)
            before.push_back(stateOf(name));

        for (int i = 0; i < setup.writers.size(); ++i) {
            const QString &writer = setup.writers[i];
            const QString through = names[i % names.size()];
            const QString key = QStringLiteral("w%1").arg(i);
            QByteArray error;
            const int rc = write(writer, through, key, writer, error);
            QVERIFY2(rc == 0, qPrintable(QStringLiteral("write %1 by %2 through %3: exit %4, %5")
                                             .arg(i)
                                             .arg(writer, through)
                                             .arg(rc)
                                             .arg(QString::fromLocal8Bit(error.trimmed()))));

            for (size_t n = 0; n < size_t(names.size()); ++n) {
                const NameState after = stateOf(names[qsizetype(n)]);
                compareKept(names[qsizetype(n)], before[n], after);
                // Names that led to one file still do.
                for (size_t m = 0; m < n; ++m) {
                    const NameState other = stateOf(names[qsizetype(m)]);
                    QCOMPARE(after.device == other.device && after.inode == other.inode,
                             before[n].device == before[m].device && before[n].inode == before[m].inode);
                }
                const TIniFile ini(names[qsizetype(n)]);
                for (int j = 0; j <= i; ++j)
                    QCOMPARE(ini.ReadString(TeamSection, QStringLiteral("w%1").arg(j), QString()), setup.writers[j]);
                QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()),
                         QStringLiteral("21-10-1998 10:15:00"));
                QCOMPARE(loadNames(ini), (QStringList{"Anna", "Bram"}));
            }
        }
    }

    // A file without its owner's write bit stays as it is, whoever writes, even where the folder would let
    // the file be replaced.
    void readOnlyFileIsRefused_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("writer");
        QTest::newRow("0444, the owner") << 0444 << Owner;
        QTest::newRow("0444, the colleague") << 0444 << Colleague;
        QTest::newRow("0444, root") << 0444 << Root;
        QTest::newRow("0464, the colleague whose group may write") << 0464 << Colleague;
        QTest::newRow("0464, root") << 0464 << Root;
    }

    void readOnlyFileIsRefused()
    {
        QFETCH(int, fileMode);
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString program = QDir(sandboxIn(dir)).filePath(QStringLiteral("program"));
        const QString path = program + QStringLiteral("/zoppel.ini");
        QVERIFY(QDir().mkpath(program));
        makeFile(path, mode_t(fileMode));
        makeFolder(program, Root, 02775);
        const NameState before = stateOf(path);

        QByteArray error;
        QCOMPARE(write(writer, path, QStringLiteral("w0"), writer, error), 2);
        QVERIFY2(error.contains("Unable to write to "), error.constData());
        compareKept(path, before, stateOf(path));
        QCOMPARE(stateOf(path).inode, before.inode);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), Preset);
    }

    // Two program folders whose zoppel.ini both link to one shared file: two copies writing flat out through
    // the two links keep each other out, so no write is lost.
    void twoFoldersLinkingToOneFile_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("one user through both links") << Owner << Owner;
        QTest::newRow("the two colleagues") << Owner << Colleague;
    }

    void twoFoldersLinkingToOneFile()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const int msecs = Workload::setting("ZOPPEL_STRESS_SECONDS", 3) * 1000;
        QTemporaryDir dir;
        const QDir top(sandboxIn(dir));
        const QString real = top.filePath(QStringLiteral("shared/zoppel.ini"));
        makeFolder(top.filePath(QStringLiteral("shared")), Root, 02775);
        makeFile(real, 0664);
        const QStringList links{top.filePath(QStringLiteral("program1/zoppel.ini")),
                                top.filePath(QStringLiteral("program2/zoppel.ini"))};
        for (const QString &name : links) {
            QVERIFY(QDir().mkpath(QFileInfo(name).path()));
            QVERIFY(QFile::link(real, name));
            makeFolder(QFileInfo(name).path(), Root, 02775);
        }
        const NameState before = stateOf(real);

        const QStringList users{first, second};
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int w = 1; w <= 2; ++w)
            workers.push_back(startWorker(
                users[w - 1], {QStringLiteral("count"), links[w - 1], QString::number(w), QString::number(msecs)}));

        const TIniFile ini(real);
        QStringList keys;
        qint64 acknowledged = 0, lost = 0, refused = 0;
        for (int w = 1; w <= 2; ++w) {
            QProcess &worker = *workers[size_t(w - 1)];
            QVERIFY(worker.waitForFinished(msecs + 30000));
            QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
            const QByteArray error = worker.readAllStandardError();
            if (worker.exitCode() == 2 && error.contains("Unable to write to "))
                ++refused;
            else
                QVERIFY2(worker.exitCode() == 0, error.constData());
            const QList<QByteArray> steps = worker.readAllStandardOutput().trimmed().split('\n');
            const qint64 last = steps.last().toLongLong();
            acknowledged += last;
            keys.clear();
            ini.ListKeys(Workload::counterSection(), keys);
            for (qint64 n = 1; n <= last; ++n)
                if (!keys.contains(Workload::writeKey(w, n)))
                    ++lost;
        }
        qInfo("two links, %s and %s: %lld acknowledged writes, %lld lost, %lld copies refused", qPrintable(first),
              qPrintable(second), acknowledged, lost, refused);
        QCOMPARE(lost, 0);
        QCOMPARE(refused, 0);
        QVERIFY2(acknowledged > 0, "nothing was written");
        for (const QString &name : links)
            QCOMPARE(QFile::symLinkTarget(name), real);
        compareKept(real, before, stateOf(real));
    }
};

QTEST_GUILESS_MAIN(TestMultiUser)
#include "tst_multiuser.moc"
