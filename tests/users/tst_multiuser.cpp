// Two colleagues in one group share one settings file on one computer. Every write, by either of them or by
// root, must leave the file what it was: owner, group, mode, ACL, extended attributes, hard links and
// symbolic links. Each write runs in a worker process as that user.
#include "platform/core/fileapi.h"
#include "settings/core/inifile.h"
#include "tests/hardening/workload.h"
#include "tests/support/killedsave.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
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

// Looked up once the users exist: other tests add and remove users of their own meanwhile, and a name
// lookup at that moment can fail.
QHash<QString, uid_t> userIds;
gid_t groupId = gid_t(-1);

QString idText(const QString &user)
{
    return QString::number(userIds.value(user));
}

// Everything about one name of the settings file that a write must not change.
struct NameState {
    QByteArray linkTarget; // the text of a symbolic link as it is stored, empty for the file itself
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
    if (lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        state.linkTarget = QByteArray(4096, '\0');
        state.linkTarget.truncate(std::max<ssize_t>(readlink(path.constData(), state.linkTarget.data(), 4096), 0));
    }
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

// What else lies in the settings file's folder, with each file's owner and mode.
QString besideTheFile(const QString &path)
{
    const QDir folder = QFileInfo(path).dir();
    QStringList found;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == QFileInfo(path).fileName())
            continue;
        struct stat st {};
        lstat(QFile::encodeName(folder.filePath(name)).constData(), &st);
        const passwd *owner = getpwuid(st.st_uid);
        found.append(QStringLiteral("%1 (%2, %3)")
                         .arg(name, owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid),
                              QString::number(st.st_mode & 07777, 8)));
    }
    return found.isEmpty() ? QStringLiteral("nothing") : found.join(QStringLiteral(", "));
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
    OneName,           // program/zoppel.ini
    HardLink,          // also program2/zoppel.ini, a second name of the same file
    LinkIntoHome,      // program/zoppel.ini -> home/zoppel.ini, home belongs to the owner (0755)
    LinkToGroupFolder, // program/zoppel.ini -> shared/zoppel.ini, shared is a setgid group folder
    LinkChain          // program/zoppel.ini -> ../shared/zoppel.ini (relative) -> real/zoppel.ini
};

struct Case {
    mode_t folderMode = 02775; // the program folder, root:zusgrp
    mode_t fileMode = 0664;    // the settings file, zus1:zusgrp
    Layout layout = Layout::OneName;
    QString acl{};         // setfacl -m entries for the file
    QString folderAcl{};   // setfacl -d -m entries for the program folder: what a new file there gets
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
    int m_usersLock = -1;

    // The worker as `user`, with the group as its only group, or as root itself.
    std::unique_ptr<QProcess> startWorker(const QString &user, const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        if (user == Root)
            process->start(m_worker, args);
        else
            process->start(QStringLiteral("setpriv"),
                           QStringList{"--reuid", idText(user), "--regid", QString::number(groupId), "--groups",
                                       QString::number(groupId), m_worker} +
                               args);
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
        QCOMPARE(chown(QFile::encodeName(path).constData(), userIds.value(user), groupId), 0);
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    static void makeFile(const QString &path, mode_t mode)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(Preset), Preset.size());
        file.close();
        QCOMPARE(chown(QFile::encodeName(path).constData(), userIds.value(Owner), groupId), 0);
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    static QString sandboxIn(QTemporaryDir &dir)
    {
        // Every test user has to reach the folders inside.
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        return dir.path();
    }

    // program/zoppel.ini in `dir`: the folder root:zusgrp, the file zus1:zusgrp; the file's path.
    static QString programFolderIn(QTemporaryDir &dir, mode_t folderMode, mode_t fileMode)
    {
        const QString program = QDir(sandboxIn(dir)).filePath(QStringLiteral("program"));
        const QString path = program + QStringLiteral("/zoppel.ini");
        QDir().mkpath(program);
        makeFile(path, fileMode);
        makeFolder(program, Root, folderMode);
        return path;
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

        // Another build tree on this machine may run this test at the same time, with the same users.
        m_usersLock = ::open("/tmp/zoppel-test-users-zus.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(m_usersLock >= 0);
        QCOMPARE(::flock(m_usersLock, LOCK_EX), 0);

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
        userIds = {{Root, 0}, {Owner, uidOf(Owner)}, {Colleague, uidOf(Colleague)}};
        groupId = gidOf(Group);
        QVERIFY(userIds.value(Owner) != uid_t(-1) && userIds.value(Colleague) != uid_t(-1) && groupId != gid_t(-1));

        m_worker = QDir(sandboxIn(m_bin)).filePath(QStringLiteral("iniworker"));
        QVERIFY(QFile::copy(QStringLiteral(INIWORKER), m_worker));
        QVERIFY(QFile::setPermissions(m_worker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther));
    }

    void cleanupTestCase()
    {
        if (m_usersMade) {
            for (const QString &user : {Owner, Colleague})
                account("userdel", {user});
            account("groupdel", {Group});
        }
        if (m_usersLock >= 0)
            ::close(m_usersLock);
    }

    // Writes by both colleagues in turn, and by root: after every write each name of the file still leads to
    // the same kind of file with the same owner, group, mode, links, ACL and attributes, and every name shows
    // every write so far.
    void writesKeepTheFile_data()
    {
        QTest::addColumn<Case>("setup");
        const QStringList turns{Colleague, Owner, Colleague, Owner};
        // The group may only read; the colleague may write by name (by number: see userIds).
        const QString colleagueMayWrite = QStringLiteral("g::r--,u:%1:rw-").arg(idText(Colleague));
        QTest::newRow("setgid group folder") << Case{.folderMode = 02775, .writers = turns};
        QTest::newRow("sticky setgid group folder") << Case{.folderMode = 03775, .writers = turns};
        QTest::newRow("plain folder, file 0644, the owner alone")
            << Case{.folderMode = 0775, .fileMode = 0644, .writers = {Owner, Owner}};
        QTest::newRow("read-only program folder, writable file") << Case{.folderMode = 0555, .writers = turns};
        QTest::newRow("read-only setgid program folder") << Case{.folderMode = 02555, .writers = turns};
        QTest::newRow("ACL: group read-only, colleague by name") << Case{.acl = colleagueMayWrite, .writers = turns};
        QTest::newRow("ACL in a sticky folder")
            << Case{.folderMode = 03775, .acl = colleagueMayWrite, .writers = turns};
        // A file made there now, such as a temporary one, would get an ACL the settings file does not have.
        const QString folderDefault = QStringLiteral("u:%1:rwx,g::rwx").arg(idText(Colleague));
        QTest::newRow("default ACL on the folder, none on the file")
            << Case{.folderAcl = folderDefault, .writers = turns};
        QTest::newRow("default ACL on the folder, another on the file")
            << Case{.folderMode = 03775, .acl = colleagueMayWrite, .folderAcl = folderDefault, .writers = turns};
        QTest::newRow("extended attribute") << Case{.xattr = true, .writers = turns};
        QTest::newRow("hard link in a second program folder") << Case{.layout = Layout::HardLink, .writers = turns};
        QTest::newRow("hard link, read-only folders")
            << Case{.folderMode = 0555, .layout = Layout::HardLink, .writers = turns};
        QTest::newRow("link into the owner's home, read-only program folder")
            << Case{.folderMode = 0555, .layout = Layout::LinkIntoHome, .writers = turns};
        QTest::newRow("link to a file in a group folder")
            << Case{.layout = Layout::LinkToGroupFolder, .writers = turns};
        QTest::newRow("relative link to a link to the file")
            << Case{.folderMode = 0555, .layout = Layout::LinkChain, .writers = turns};
        QTest::newRow("root writes, then the owner") << Case{.writers = {Root, Owner, Colleague}};
        QTest::newRow("root in a sticky folder, then the colleague")
            << Case{.folderMode = 03775, .writers = {Root, Colleague, Owner}};
        QTest::newRow("root on a hard link with an ACL and an attribute")
            << Case{.layout = Layout::HardLink,
                    .acl = colleagueMayWrite,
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
        case Layout::LinkChain:
            real = top.filePath(QStringLiteral("real/zoppel.ini"));
            names.append(top.filePath(QStringLiteral("shared/zoppel.ini")));
            makeFolder(top.filePath(QStringLiteral("real")), Root, 02775);
            makeFolder(top.filePath(QStringLiteral("shared")), Root, 02775);
            break;
        }
        QVERIFY(QDir().mkpath(program));
        makeFile(real, setup.fileMode);
        if (setup.layout == Layout::LinkChain) {
            QCOMPARE(symlink("../shared/zoppel.ini", QFile::encodeName(names[0]).constData()), 0);
            QVERIFY(QFile::link(real, names[1]));
        } else if (real != names[0]) {
            QVERIFY(QFile::link(real, names[0]));
        }
        if (setup.layout == Layout::HardLink) {
            QVERIFY(QDir().mkpath(top.filePath(QStringLiteral("program2"))));
            QCOMPARE(link(QFile::encodeName(real).constData(), QFile::encodeName(names[1]).constData()), 0);
            makeFolder(top.filePath(QStringLiteral("program2")), Root, setup.folderMode);
        }
        makeFolder(program, Root, setup.folderMode);
        if (QTest::currentTestFailed())
            return;
        if (!setup.acl.isEmpty() && run(QStringLiteral("setfacl"), {"-m", setup.acl, real}) != 0)
            QSKIP("this file system keeps no ACL");
        if (!setup.folderAcl.isEmpty() && run(QStringLiteral("setfacl"), {"-d", "-m", setup.folderAcl, program}) != 0)
            QSKIP("this file system keeps no default ACL");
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
                if (QTest::currentTestFailed())
                    return;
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

    // One colleague's copy is killed at any moment of a save; the file is whole, and the other colleague's
    // next write succeeds and keeps the file what it was, whatever the killed copy left behind it.
    void writeAfterAColleagueWasKilled_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("killed");
        QTest::addColumn<QString>("next");
        QTest::newRow("setgid folder, the colleague killed") << 02775 << Colleague << Owner;
        QTest::newRow("sticky folder, the colleague killed") << 03775 << Colleague << Owner;
        QTest::newRow("sticky folder, the owner killed") << 03775 << Owner << Colleague;
        // No journal can be kept beside the file here: the one write of the whole content has to do.
        QTest::newRow("read-only folder, the colleague killed") << 0555 << Colleague << Owner;
    }

    void writeAfterAColleagueWasKilled()
    {
        QFETCH(int, folderMode);
        QFETCH(QString, killed);
        QFETCH(QString, next);
        const int rounds = Workload::setting("ZOPPEL_STRESS_KILLS", 30);
        QRandomGenerator random(quint32(folderMode) * 31u + quint32(killed.size()));
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), 0664);
        if (QTest::currentTestFailed())
            return;
        const NameState before = stateOf(path);
        const TIniFile ini(path);

        int newContent = 0, oldContent = 0;
        for (int round = 1; round <= rounds; ++round) {
            const QStringList previous = loadNames(ini);
            const qint64 first = qint64(round) * 1000;
            auto worker = startWorker(killed, {QStringLiteral("save"), path, QString::number(first)});
            qint64 last = 0;
            KilledSave::killDuringSave(*worker, first, random, last);
            if (QTest::currentTestFailed())
                return;

            const KilledSave::Left left =
                KilledSave::whatWasLeft(loadNames(ini), previous, first, last, &Workload::namesFor);
            QVERIFY2(left != KilledSave::Left::Neither,
                     qPrintable(QStringLiteral("round %1, save %2: the names are neither the old nor the new list")
                                    .arg(round)
                                    .arg(last)));
            ++(left == KilledSave::Left::NewContent ? newContent : oldContent);

            QByteArray error;
            const QString key = QStringLiteral("r%1").arg(round);
            const int rc = write(next, path, key, next, error);
            QVERIFY2(
                rc == 0,
                qPrintable(QStringLiteral("round %1: the write by %2 after the kill: exit %3, %4; beside the file: %5")
                               .arg(round)
                               .arg(next)
                               .arg(rc)
                               .arg(QString::fromLocal8Bit(error.trimmed()), besideTheFile(path))));
            QCOMPARE(ini.ReadString(TeamSection, key, QString()), next);
            compareKept(path, before, stateOf(path));
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d kills of %s, then a write by %s: new content %d, old content %d, 0 writes refused; left "
              "beside the file: %s",
              rounds, qPrintable(killed), qPrintable(next), newContent, oldContent, qPrintable(besideTheFile(path)));
    }

    // While one colleague's copy holds the file's lock, the other's write waits for it, also where the
    // folder has no room for a lock file; afterwards both writes are in the file.
    void holderKeepsTheColleagueOut_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("writer");
        QTest::newRow("setgid folder") << 02775 << Colleague << Owner;
        QTest::newRow("sticky folder") << 03775 << Owner << Colleague;
        QTest::newRow("read-only folder") << 0555 << Colleague << Owner;
        QTest::newRow("read-only folder, root holds") << 0555 << Root << Colleague;
    }

    void holderKeepsTheColleagueOut()
    {
        QFETCH(int, folderMode);
        QFETCH(QString, holder);
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), 0664);
        if (QTest::currentTestFailed())
            return;
        const NameState before = stateOf(path);

        auto holding = startWorker(holder, {QStringLiteral("hold"), path, QStringLiteral("1500")});
        QVERIFY2(holding->waitForReadyRead(10000), "the holder did not take the lock");
        const qint64 holderPid = holding->processId(); // setpriv runs the worker in its own process
        QCOMPARE(holding->readLine().trimmed(), QByteArray("held"));
        QByteArray error;
        QCOMPARE(write(writer, path, QStringLiteral("after"), writer, error), 0);
        // The write could only pass once the holder had written its key and let go.
        QVERIFY(holding->waitForFinished(10000));
        QCOMPARE(holding->readAllStandardOutput().trimmed(), QByteArray("done"));
        QCOMPARE(holding->exitCode(), 0);
        const TIniFile ini(path);
        QCOMPARE(ini.ReadString(QStringLiteral("Hold"), QString::number(holderPid), QString()), QStringLiteral("1"));
        QCOMPARE(ini.ReadString(TeamSection, QStringLiteral("after"), QString()), writer);
        compareKept(path, before, stateOf(path));
    }

    // Both colleagues press for a draw at the same moment: one draws, the other meets the cool-down.
    void oneDrawForTwoPresses_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::newRow("setgid folder") << 02775;
        QTest::newRow("sticky folder") << 03775;
        QTest::newRow("read-only folder") << 0555;
    }

    void oneDrawForTwoPresses()
    {
        QFETCH(int, folderMode);
        const int rounds = 10;
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), 0664);
        if (QTest::currentTestFailed())
            return;
        const NameState before = stateOf(path);

        int single = 0;
        for (int round = 1; round <= rounds; ++round) {
            auto reset = startWorker(Owner, {"write", path, "Info", "Run", "21-10-1998 10:15:00"});
            QVERIFY(reset->waitForFinished(10000));
            QVERIFY2(reset->exitCode() == 0, reset->readAllStandardError().constData());
            const QString at = QString::number(QDateTime::currentMSecsSinceEpoch() + 300);
            auto first = startWorker(Owner, {QStringLiteral("gate"), path, at});
            auto second = startWorker(Colleague, {QStringLiteral("gate"), path, at});
            QVERIFY(first->waitForFinished(10000));
            QVERIFY(second->waitForFinished(10000));
            QVERIFY2(first->exitCode() == 0, first->readAllStandardError().constData());
            QVERIFY2(second->exitCode() == 0, second->readAllStandardError().constData());
            QStringList answers{QString::fromLatin1(first->readAllStandardOutput().trimmed()),
                                QString::fromLatin1(second->readAllStandardOutput().trimmed())};
            answers.sort();
            QCOMPARE(answers, (QStringList{"drew", "refused"}));
            ++single;
            compareKept(path, before, stateOf(path));
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d rounds of two presses at once by the two colleagues: %d with exactly one draw", rounds, single);
    }

    // While the owner saves one list after another, a colleague who may only read reads the names again and
    // again: every read is one whole list, also where each save is written in place.
    void readerSeesWholeLists_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("hardLinked");
        QTest::newRow("setgid folder, replaced by a rename") << 02775 << false;
        QTest::newRow("read-only folder, written in place") << 0555 << false;
        QTest::newRow("hard link, written in place") << 02775 << true;
    }

    void readerSeesWholeLists()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, hardLinked);
        const int msecs = Workload::setting("ZOPPEL_STRESS_SECONDS", 3) * 1000;
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), 0664);
        if (QTest::currentTestFailed())
            return;
        if (hardLinked)
            QCOMPARE(
                link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("tweede.ini")).constData()),
                0);
        if (run(QStringLiteral("setfacl"), {"-m", QStringLiteral("u:%1:r--").arg(idText(Colleague)), path}) != 0)
            QSKIP("this file system keeps no ACL");

        auto saver = startWorker(Owner, {QStringLiteral("save"), path, QStringLiteral("1")});
        QVERIFY2(saver->waitForReadyRead(10000), "the saver did not start");
        QElapsedTimer clock;
        clock.start();
        int reads = 0, torn = 0;
        QByteArray firstTorn;
        // A saver that saves flat out leaves a reader few chances at the lock, fewer still on a busy machine:
        // reading goes on past the time until there are enough reads to tell.
        constexpr int EnoughReads = 11;
        while (!clock.hasExpired(msecs) || (reads < EnoughReads && !clock.hasExpired(10 * msecs))) {
            auto reader = startWorker(Colleague, {QStringLiteral("names"), path});
            QVERIFY(reader->waitForFinished(10000));
            QVERIFY2(reader->exitCode() == 0, reader->readAllStandardError().constData());
            const QByteArray text = reader->readAllStandardOutput();
            const QStringList names = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // "Naam i-0 Zoëpel" starts the list of save i.
            const qint64 save =
                names.value(0).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('-'), 0, 0).toLongLong();
            const bool whole = names == QStringList{"Anna", "Bram"} || (save > 0 && names == Workload::namesFor(save));
            if (!whole && torn++ == 0)
                firstTorn = text.left(300);
            ++reads;
        }
        saver->kill();
        QVERIFY(saver->waitForFinished(10000));
        const qint64 saves = saver->readAllStandardOutput().trimmed().split('\n').size();
        qInfo("%lld saves by the owner, %d reads by a colleague who may only read: %d torn", saves, reads, torn);
        QVERIFY2(torn == 0, firstTorn.constData());
        QVERIFY(reads >= EnoughReads);
    }

    // A write the file does not allow is refused and leaves the file as it is, even where the folder would
    // let the file be replaced: a file without its owner's write bit, whoever writes, and a file the writer
    // may only read by its mode or its ACL.
    void refusedWriteLeavesTheFile_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("acl");
        QTest::addColumn<QString>("writer");
        const QString colleagueMayRead = QStringLiteral("u:%1:r--").arg(idText(Colleague));
        QTest::newRow("0444, the owner") << 02775 << 0444 << QString() << Owner;
        QTest::newRow("0444, the colleague") << 02775 << 0444 << QString() << Colleague;
        QTest::newRow("0444, root") << 02775 << 0444 << QString() << Root;
        QTest::newRow("0464, the colleague whose group may write") << 02775 << 0464 << QString() << Colleague;
        QTest::newRow("0464, root") << 02775 << 0464 << QString() << Root;
        QTest::newRow("0644, the colleague in a group folder") << 02775 << 0644 << QString() << Colleague;
        QTest::newRow("0644, the colleague in a sticky folder") << 03775 << 0644 << QString() << Colleague;
        QTest::newRow("ACL lets the colleague read only") << 02775 << 0664 << colleagueMayRead << Colleague;
        QTest::newRow("ACL lets the colleague read only, read-only folder")
            << 0555 << 0664 << colleagueMayRead << Colleague;
    }

    void refusedWriteLeavesTheFile()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(QString, acl);
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), mode_t(fileMode));
        if (QTest::currentTestFailed())
            return;
        if (!acl.isEmpty() && run(QStringLiteral("setfacl"), {"-m", acl, path}) != 0)
            QSKIP("this file system keeps no ACL");
        const NameState before = stateOf(path);

        QByteArray error;
        QCOMPARE(write(writer, path, QStringLiteral("w0"), writer, error), 2);
        QVERIFY2(error.contains("Unable to write to "), error.constData());
        compareKept(path, before, stateOf(path));
        QCOMPARE(stateOf(path).inode, before.inode);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), Preset);
        QCOMPARE(besideTheFile(path), QStringLiteral("nothing"));
    }

    // A copy killed between making its journal and setting the journal's mode leaves an empty journal at
    // its umask's mode (0644). Its next save, cut short after the journal is whole, must not leave that
    // journal at that mode: in a sticky folder the owner could then neither clear nor remove it, and every
    // write of the owner's would fail until the colleague saved again.
    void journalLeftAtTheUmasksModeIsClearedByTheOthers()
    {
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, 03775, 0664);
        if (QTest::currentTestFailed())
            return;
        const QByteArray journal = QFile::encodeName(path + QStringLiteral(".journal"));
        {
            QFile file(QString::fromLocal8Bit(journal));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(chown(journal.constData(), userIds.value(Colleague), groupId), 0);
        QCOMPARE(chmod(journal.constData(), 0644), 0);

        // The colleague's save ends right before its write of the file itself: the journal's is the first.
        qputenv("ZOPPEL_TEST_EXIT_AT", QByteArray::number(int(FileApi::Call::Write)) + ":2");
        QByteArray error;
        const int killed = write(Colleague, path, QStringLiteral("w0"), Colleague, error);
        qunsetenv("ZOPPEL_TEST_EXIT_AT");
        QCOMPARE(killed, 137);
        struct stat st = {};
        QCOMPARE(::stat(journal.constData(), &st), 0);
        QVERIFY2(st.st_size > 0, "the cut save left no whole journal, so the case shows nothing");

        QCOMPARE(write(Owner, path, QStringLiteral("w1"), Owner, error), 0);
        auto value = startWorker(Root, {QStringLiteral("read"), path, TeamSection, QStringLiteral("w1")});
        QVERIFY(value->waitForFinished(30000));
        QCOMPARE(value->readAllStandardOutput(), Owner.toUtf8() + '\n');
        // What the owner can't remove there it empties, which every copy passes over.
        QCOMPARE(::stat(journal.constData(), &st), 0);
        QCOMPARE(st.st_size, off_t(0));
    }

    // A colleague plants something under the journal's name beside a file that is written in place. It
    // harms no one: a link is never followed (the owner's private file keeps its content and its mode), a
    // journal made by someone who may not write the settings file is never believed (every copy reads the
    // real names), and neither stops a write.
    void plantedJournalHarmsNoOne_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("fileOwner");
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to the writer's private file, sticky folder") << 03775 << 0664 << Root << "link";
        QTest::newRow("a whole journal of a colleague who may only read") << 02775 << 0644 << Owner << "journal";
        QTest::newRow("the same in a sticky folder, where it can't be removed") << 03775 << 0644 << Owner << "journal";
    }

    void plantedJournalHarmsNoOne()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(QString, fileOwner);
        QFETCH(QString, planted);
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, mode_t(folderMode), mode_t(fileMode));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(chown(QFile::encodeName(path).constData(), userIds.value(fileOwner), groupId), 0);
        const QString journal = path + QStringLiteral(".journal");
        const QString home = QDir(dir.path()).filePath(QStringLiteral("home"));
        makeFolder(home, Owner, 0700);
        const QString secret = home + QStringLiteral("/.profile");
        const QByteArray secretText = "echo mine\n";
        {
            QFile file(secret);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(secretText) == secretText.size());
        }
        QCOMPARE(chown(QFile::encodeName(secret).constData(), userIds.value(Owner), groupId), 0);
        QCOMPARE(chmod(QFile::encodeName(secret).constData(), 0600), 0);
        const QByteArray fake = "[Deelnemers]\r\nNep=Nep\r\n";
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(secret, journal));
            QCOMPARE(lchown(QFile::encodeName(journal).constData(), userIds.value(Colleague), groupId), 0);
        } else {
            QFile file(journal);
            const QByteArray bytes = "zoppel journal " + QByteArray::number(fake.size()) + '\n' + fake;
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();
            QCOMPARE(chown(QFile::encodeName(journal).constData(), userIds.value(Colleague), groupId), 0);
            QCOMPARE(chmod(QFile::encodeName(journal).constData(), 0644), 0);
        }
        for (const QString &reader : {Owner, Colleague, Root}) {
            auto names = startWorker(reader, {QStringLiteral("names"), path});
            QVERIFY(names->waitForFinished(30000));
            QCOMPARE(names->readAllStandardOutput(), QByteArray("Anna\nBram\n"));
        }
        QByteArray error;
        QCOMPARE(write(Owner, path, QStringLiteral("w0"), Owner, error), 0);
        auto value = startWorker(Root, {QStringLiteral("read"), path, TeamSection, QStringLiteral("w0")});
        QVERIFY(value->waitForFinished(30000));
        QCOMPARE(value->readAllStandardOutput(), Owner.toUtf8() + '\n');
        QFile file(secret);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), secretText);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_uid, userIds.value(Owner));
    }

    // A journal left by a colleague's save that was cut short is believed exactly when that colleague may
    // write the settings file: by the file's group, or by an ACL entry that names him, within the mask.
    void journalIsBelievedByWhoMayWrite_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("acl");
        QTest::addColumn<bool>("believed");
        QTest::newRow("the group may write") << 0664 << QString() << true;
        QTest::newRow("the group may only read") << 0644 << QString() << false;
        QTest::newRow("an ACL entry names the colleague")
            << 0644 << QStringLiteral("u:%1:rw-").arg(idText(Colleague)) << true;
        QTest::newRow("the ACL's mask takes it away")
            << 0644 << QStringLiteral("u:%1:rw-,m::r--").arg(idText(Colleague)) << false;
    }

    void journalIsBelievedByWhoMayWrite()
    {
        QFETCH(int, fileMode);
        QFETCH(QString, acl);
        QFETCH(bool, believed);
        QTemporaryDir dir;
        const QString path = programFolderIn(dir, 02775, mode_t(fileMode));
        if (QTest::currentTestFailed())
            return;
        if (!acl.isEmpty() && run(QStringLiteral("setfacl"), {"-m", acl, path}) != 0)
            QSKIP("this file system keeps no ACL");
        const QString journal = path + QStringLiteral(".journal");
        const QByteArray before = "[Deelnemers]\r\nVoor=Voor\r\n";
        QFile file(journal);
        const QByteArray bytes = "zoppel journal " + QByteArray::number(before.size()) + '\n' + before;
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QCOMPARE(chown(QFile::encodeName(journal).constData(), userIds.value(Colleague), groupId), 0);
        auto names = startWorker(Owner, {QStringLiteral("names"), path});
        QVERIFY(names->waitForFinished(30000));
        QCOMPARE(names->readAllStandardOutput(), QByteArray(believed ? "Voor\n" : "Anna\nBram\n"));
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
        if (QTest::currentTestFailed())
            return;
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
