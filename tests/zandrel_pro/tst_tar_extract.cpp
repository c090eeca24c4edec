#include "support/tarwriter.h"
#include "support/testenv.h"

#include "zandrel_pro/tar_extract.h"

#include <QDir>
#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

using tarwriter::Format;
using tarwriter::Member;

namespace {

const QByteArray LIBRARY(20000, 'L');

QList<Member> good_members()
{
    return {{"usr/", 'd', {}, 0755},
            {"usr/bin/tool", 'f', "#!/bin/sh\n", 0755},
            {"usr/lib/lib.so", 'f', LIBRARY, 0644}};
}

bool exists(const QString& p)
{
    struct stat st {};
    return ::lstat(p.toLocal8Bit().constData(), &st) == 0;
}

int mode_of(const QString& p)
{
    struct stat st {};
    return ::lstat(p.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The data libarchive's reader finds in the hard-link member `name`.
QByteArray link_data_as_read(const QString& tar, const QByteArray& name)
{
    archive* a = archive_read_new();
    archive_read_support_format_tar(a);
    QByteArray data;
    if (archive_read_open_filename(a, tar.toLocal8Bit().constData(), 10240) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (name != archive_entry_pathname(e) || !archive_entry_hardlink(e))
                continue;
            char buf[64];
            for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;)
                data.append(buf, n);
        }
    }
    archive_read_free(a);
    return data;
}

// Everything under `dir`, relative, sorted.
QStringList tree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Member)
Q_DECLARE_METATYPE(Format)

class TestTarExtract : public QObject {
    Q_OBJECT
    QString _dest;

    bool extract(const QList<Member>& members, Format format = Format::Gnu, QString* why = nullptr)
    {
        const QString tar = tarwriter::make_tar(testenv::root() + "/t.tar", members, format);
        return tar_extract::extract(tar, _dest, why);
    }

private slots:
    void init()
    {
        testenv::fresh();
        _dest = testenv::root() + "/dest";
        QDir().mkpath(_dest);
        testenv::write_file(testenv::root() + "/outside", "keep");
    }

    void members_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("ok");
        const QList<Member> good = good_members();
        QTest::newRow("plain tar") << good << Format::Gnu << true;
        QTest::newRow("gzip tar") << good << Format::GnuGzip << true;
        QTest::newRow("absolute names land inside")
            << QList<Member> {{"/usr/bin/tool", 'f', "x", 0755}, {"//usr/lib/lib.so", 'f', LIBRARY}} << Format::Gnu << true;
        QTest::newRow("links inside") << good + QList<Member> {{"usr/lib/alias.so", 'l', "lib.so"},
                                                               {"usr/lib/hard.so", 'h', "usr/lib/lib.so"}}
                                      << Format::Gnu << true;
        QTest::newRow("parent step") << good + QList<Member> {{"../evil", 'f', "x"}} << Format::Gnu << false;
        QTest::newRow("parent step inside a name") << good + QList<Member> {{"usr/../../evil", 'f', "x"}} << Format::Gnu << false;
        QTest::newRow("absolute symlink") << good + QList<Member> {{"usr/passwd", 'l', "/etc/passwd"}} << Format::Gnu << false;
        QTest::newRow("escaping symlink") << good + QList<Member> {{"usr/up", 'l', "../../.."}} << Format::GnuGzip << false;
        QTest::newRow("write through a link") << QList<Member> {{"usr/lib", 'l', "bin"}} + good << Format::Gnu << false;
        QTest::newRow("escape through an earlier link")
            << good + QList<Member> {{"usr/back", 'l', ".."}, {"usr/out", 'l', "back/../x"}} << Format::Gnu << false;
        QTest::newRow("absolute hard link") << good + QList<Member> {{"usr/h", 'h', "/etc/passwd"}} << Format::Gnu << false;
        QTest::newRow("escaping hard link") << good + QList<Member> {{"usr/h", 'h', "../outside"}} << Format::Gnu << false;
        QTest::newRow("hard link to a directory") << good + QList<Member> {{"usr/h", 'h', "usr/lib"}} << Format::Gnu << false;
        QTest::newRow("fifo") << good + QList<Member> {{"usr/pipe", 'p', {}}} << Format::Gnu << false;
        QTest::newRow("device") << good + QList<Member> {{"usr/null", 'c', {}}} << Format::Gnu << false;
    }
    void members()
    {
        QFETCH(QList<Member>, members);
        QFETCH(Format, format);
        QFETCH(bool, ok);
        QString why;
        QCOMPARE(extract(members, format, &why), ok);
        QCOMPARE(why.isEmpty(), ok);
        QVERIFY(!exists(testenv::root() + "/evil") && !exists(testenv::root() + "/x"));
        QCOMPARE(testenv::read_file(testenv::root() + "/outside"), QByteArray("keep"));
        if (ok) {
            QCOMPARE(testenv::read_file(_dest + "/usr/lib/lib.so"), LIBRARY);
            QCOMPARE(mode_of(_dest + "/usr/bin/tool"), 0755);
        }
    }

    void file_modes_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("set-id and sticky dropped") << 07777 << 0755;
        QTest::newRow("private kept") << 0600 << 0600;
        QTest::newRow("group write dropped, execute follows owner") << 0477 << 0644;
        QTest::newRow("owner execute only") << 0100 << 0700;
    }
    void file_modes()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QVERIFY(extract({{"f", 'f', "x", in}}));
        QCOMPARE(mode_of(_dest + "/f"), out);
    }

    // A pax hard-link member may carry data and a mode of its own. Neither
    // reaches the file it names: the library keeps its bytes and its safe
    // mode, and the new name is one more link to it.
    void hard_link_with_data_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("link_name");
        QTest::newRow("new name") << QByteArray("usr/lib/other.so");
        QTest::newRow("its own target's name") << QByteArray("usr/lib/lib.so");
    }
    void hard_link_with_data_changes_nothing()
    {
        QFETCH(QByteArray, link_name);
        Member attack {link_name, 'h', "usr/lib/lib.so", 06777, "pwned"};
        QString why;
        const bool ok = extract(good_members() + QList<Member> {attack}, Format::Pax, &why);
        // The member really carries data (else the case proves nothing).
        QCOMPARE(link_data_as_read(testenv::root() + "/t.tar", link_name), QByteArray("pwned"));
        const QString lib = _dest + "/usr/lib/lib.so";
        if (link_name == "usr/lib/lib.so") {
            QVERIFY(!ok);  // a file cannot be a link to itself
        } else {
            QVERIFY2(ok, qPrintable(why));
            QCOMPARE(testenv::read_file(_dest + "/" + link_name), LIBRARY);
            struct stat a {}, b {};
            QCOMPARE(::stat(lib.toLocal8Bit().constData(), &a), 0);
            QCOMPARE(::stat((_dest + "/" + link_name).toLocal8Bit().constData(), &b), 0);
            QCOMPARE(a.st_ino, b.st_ino);
        }
        for (const QString& p : tree(_dest)) {
            const int m = mode_of(_dest + "/" + p);
            QVERIFY2(!(m & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH)), qPrintable(p));
        }
        if (exists(lib))
            QCOMPARE(testenv::read_file(lib), LIBRARY);
    }

    // A later member of the same name replaces a hard link and never
    // writes through it into the file it shared.
    void member_over_a_hard_link_replaces_it()
    {
        QVERIFY(extract(good_members()
                        + QList<Member> {{"usr/lib/hard.so", 'h', "usr/lib/lib.so"}, {"usr/lib/hard.so", 'f', "new", 0644}}));
        QCOMPARE(testenv::read_file(_dest + "/usr/lib/lib.so"), LIBRARY);
        QCOMPARE(testenv::read_file(_dest + "/usr/lib/hard.so"), QByteArray("new"));
    }

    // The last pass refuses what slipped into the tree by other means.
    void final_pass_checks_the_tree()
    {
        QDir().mkpath(_dest + "/usr/lib");
        testenv::write_file(_dest + "/usr/lib/planted", "x");
        ::chmod((_dest + "/usr/lib/planted").toLocal8Bit().constData(), 04755);
        QString why;
        QVERIFY(!extract(good_members(), Format::Gnu, &why));
        QVERIFY2(why.contains("usr/lib/planted"), qPrintable(why));
    }

    void read_member_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QByteArray>("expected");  // empty: nothing
        QTest::newRow("file") << "stamp" << qint64(100) << QByteArray("version=0.7.2\n");
        QTest::newRow("stored with a slash") << "usr/bin/tool" << qint64(100) << QByteArray("#!/bin/sh\n");
        QTest::newRow("too large") << "usr/lib/lib.so" << qint64(100) << QByteArray();
        QTest::newRow("missing") << "nope" << qint64(100) << QByteArray();
        QTest::newRow("directory") << "usr" << qint64(100) << QByteArray();
        QTest::newRow("symlink") << "alias" << qint64(100) << QByteArray();
        QTest::newRow("parent step") << "../stamp" << qint64(100) << QByteArray();
    }
    void read_member()
    {
        QFETCH(QString, name);
        QFETCH(qint64, max);
        QFETCH(QByteArray, expected);
        const QString tar = tarwriter::make_tar(testenv::root() + "/r.tar",
                                                QList<Member> {{"./stamp", 'f', "version=0.7.2\n"},
                                                               {"alias", 'l', "stamp"},
                                                               {"usr/", 'd', {}, 0755},
                                                               {"/usr/bin/tool", 'f', "#!/bin/sh\n", 0755}}
                                                    + good_members().mid(2));
        const std::optional<QByteArray> got = tar_extract::read_member(tar, name, max);
        QCOMPARE(got.has_value(), !expected.isEmpty());
        if (got)
            QCOMPARE(*got, expected);
        QVERIFY(!tar_extract::read_member(testenv::root() + "/missing.tar", "stamp", 100));
    }
};

ZANDREL_TEST_MAIN(TestTarExtract)
#include "tst_tar_extract.moc"
