/*
 * Tests the theme loader and the Theme values it yields. Most loading tests write YAML files to a
 * temporary folder, load it into a ThemeTable through load(), and compare names, order, labels or
 * fields with expected values. Data-driven rows name the field they check, and field_text() turns
 * that field into text, so one column type serves numbers, colours and gradients. The palette and
 * stylesheet tests skip YAML and edit a copy of the built-in default, while the last test reads
 * the shipped table. Folders are local to a test run, so loads share no files.
 */
#include "support/testenv.h"

#include "zandrel_pro/theme.h"

#include <QColor>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/stat.h>

using theme::Theme;
using theme::ThemeTable;
using Files = QList<QPair<QString, QByteArray>>;

namespace {

// Writes name -> YAML text files into a fresh folder and loads it.
ThemeTable load(QTemporaryDir& dir, const QList<QPair<QString, QByteArray>>& files)
{
    for (const auto& f : files)
        testenv::write_file(dir.path() + QLatin1Char('/') + f.first, f.second);
    // The folder is read after all files are written, so the order of the list has no influence on
    // the table: a row may write zeta.yaml first and still expect it last.
    return theme::load_themes(dir.path());
}

// Gives one field of a theme as text, picked by its name in the test row. An optional field that
// is not set gives "<absent>", which keeps it apart from one that is set but empty. A name not
// listed here gives "<unknown field>", which no row expects, so a misspelt field name fails the
// test instead of passing by chance.
QString field_text(const Theme& t, const QString& field)
{
    if (field == QLatin1String("name"))
        return t.name;
    if (field == QLatin1String("label"))
        return t.label;
    if (field == QLatin1String("section_pt"))
        return QString::number(t.section_pt);
    if (field == QLatin1String("gauge_gap"))
        return QString::number(t.gauge_gap);
    if (field == QLatin1String("bg_color"))
        return t.bg_color;
    if (field == QLatin1String("font_family"))
        return t.font_family;
    if (field == QLatin1String("section_color"))
        return t.section_color ? *t.section_color : QStringLiteral("<absent>");
    if (field == QLatin1String("gauge_gradient")) {
        if (!t.gauge_gradient)
            return QStringLiteral("<absent>");
        QStringList parts;
        // Stops become position=colour pairs in list order, so [[0, "#000"], [0.5, "red"]] reads
        // "0=#000,0.5=red". A gradient without stops joins to an empty text.
        for (const auto& s : *t.gauge_gradient)
            parts << QString::number(s.position) + QLatin1Char('=') + s.color;
        return parts.join(QLatin1Char(','));
    }
    return QStringLiteral("<unknown field>");
}

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows, and the slot of
// the same name without that ending then runs once per row.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void emptyOrMissingFolderGivesBuiltinDefault()
    {
        QTemporaryDir dir;
        // The first path exists but holds no files, the second does not exist. Both must give the
        // same one-entry table, so callers need no check of the folder beforehand.
        for (const QString& path : {dir.path(), dir.path() + QStringLiteral("/nope")}) {
            const ThemeTable t = theme::load_themes(path);
            QCOMPARE(t.names(), QStringList{QStringLiteral("default")});
            QCOMPARE(t.get(QStringLiteral("default")), theme::builtin_default());
            QCOMPARE(t.label(QStringLiteral("default")), QStringLiteral("Zandrel"));
        }
    }

    void orderAndReplacement_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("checkName");
        QTest::addColumn<QString>("checkLabel");

        // Code point order puts capitals before small letters, so Beta (B is 66) precedes alpha (a
        // is 97). The files ignored.yml and UPPER.YAML add no name: the suffix must be .yaml in
        // small letters. Empty files still count as themes, named after their stem.
        QTest::newRow("stem names, default file first, rest by code point")
            << Files{{"zeta.yaml", "label: Z\n"}, {"Beta.yaml", ""}, {"default.yaml", "label: D\n"},
                     {"alpha.yaml", ""}, {"ignored.yml", "label: no\n"}, {"UPPER.YAML", "label: no\n"}}
            << QStringList{"default", "Beta", "alpha", "zeta"} << "default" << "D";
        // nord.yaml is read first and takes the place after default. x.yaml comes last but calls
        // itself nord, so its label wins while the place before p is kept, and no theme named x
        // appears.
        QTest::newRow("later file with the same name replaces in place")
            << Files{{"nord.yaml", "label: First\n"}, {"p.yaml", ""}, {"x.yaml", "name: nord\nlabel: Second\n"}}
            << QStringList{"default", "nord", "p"} << "nord" << "Second";
        // The file default.yaml gives its theme to the name other, so no file provides default and
        // the built-in one, labelled Zandrel, fills the gap.
        QTest::newRow("default.yaml under another name gets the built-in default in front")
            << Files{{"default.yaml", "name: other\nlabel: O\n"}}
            << QStringList{"default", "other"} << "default" << "Zandrel";
        // The label B shows that the theme from b.yaml is used as the default, not the built-in
        // one, although a.yaml was read before it.
        QTest::newRow("a default provided by a later file still comes first")
            << Files{{"a.yaml", ""}, {"b.yaml", "name: default\nlabel: B\n"}}
            << QStringList{"default", "a"} << "default" << "B";
        QTest::newRow("unknown keys are ignored")
            << Files{{"k.yaml", "label: K\nshiny: true\nnested: {a: 1}\n"}}
            << QStringList{"default", "k"} << "k" << "K";
        // Four files add no name and do not stop the load. ok.yaml holds no keys at all, yet it
        // counts as a theme with an empty label field.
        QTest::newRow("list, scalar, invalid and multi-document files are skipped")
            << Files{{"list.yaml", "- a\n- b\n"}, {"scalar.yaml", "just text\n"},
                     {"bad.yaml", "label: [unclosed\n"}, {"multi.yaml", "label: a\n---\nlabel: b\n"},
                     {"ok.yaml", "# only a comment\n"}}
            << QStringList{"default", "ok"} << "ok" << "";
    }

    void orderAndReplacement()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, names);
        QFETCH(QString, checkName);
        QFETCH(QString, checkLabel);
        QTemporaryDir dir;
        const ThemeTable t = load(dir, files);
        QCOMPARE(t.names(), names);
        // Checked before get(), because get() answers an unknown name with the default theme and
        // the label compare would then look at the wrong entry.
        QVERIFY(t.contains(checkName));
        // Reads the label field itself. The table's label() makes up a title from the name when
        // the field is empty, which would hide the empty label expected for ok.
        QCOMPARE(t.get(checkName).label, checkLabel);
    }

    // Theme files that would hang the loader or eat the memory are skipped
    // at once (the watchdog kills a load that does not end).
    void hostileFilesAreSkipped()
    {
        QTemporaryDir dir;
        const QString d = dir.path() + QLatin1Char('/');
        testenv::write_file(d + "comma.yaml", ",");
        // 1 << 20 is 1 MiB of comment signs after a valid label, so nothing but its size can keep
        // this file out of the table.
        testenv::write_file(d + "big.yaml", "label: Big\n" + QByteArray(1 << 20, '#') + "\n");
        testenv::write_file(d + "ok.yaml", "label: OK\n");
        // Opening a FIFO for reading normally blocks until a writer comes, and here none ever
        // does.
        QCOMPARE(::mkfifo(QFile::encodeName(d + "fifo.yaml").constData(), 0600), 0);
        // The link has a proper theme file name, but reading its target never reaches an end.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), d + "zero.yaml"));
        // The load runs in a child, so a hang ends as a missing result instead of stopping the
        // whole test program. The answer comes back as bytes, hence names and label are packed
        // into one text.
        const auto out = testenv::in_child([&] {
            const ThemeTable t = theme::load_themes(dir.path());
            return t.names().join(QLatin1Char(',')).toUtf8() + ' ' + t.get(QStringLiteral("ok")).label.toUtf8();
        });
        QVERIFY2(out.has_value(), "loading the themes did not end");
        QCOMPARE(*out, QByteArray("default,ok OK"));
    }

    void wrongTypesKeepDefaults_data()
    {
        // A row holds one line of YAML, the field it aims at and what field_text() must return.
        // Where the value has the wrong type, the expected text is the built-in default, such as
        // 15 for section_pt or 28 for gauge_gap.
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("int ok") << QByteArray("section_pt: 20") << "section_pt" << "20";
        QTest::newRow("int hex") << QByteArray("gauge_gap: 0x10") << "gauge_gap" << "16";
        QTest::newRow("int as quoted text") << QByteArray("section_pt: \"20\"") << "section_pt" << "15";
        QTest::newRow("int as float") << QByteArray("section_pt: 15.5") << "section_pt" << "15";
        QTest::newRow("int as bool") << QByteArray("section_pt: true") << "section_pt" << "15";
        QTest::newRow("int as list") << QByteArray("section_pt: [1]") << "section_pt" << "15";
        // The number is beyond the 32-bit limit of 2147483647; the default must stay, not a
        // wrapped or clipped value.
        QTest::newRow("int too big") << QByteArray("gauge_gap: 99999999999") << "gauge_gap" << "28";
        QTest::newRow("text ok") << QByteArray("bg_color: \"#112233\"") << "bg_color" << "#112233";
        // In YAML a # after a space starts a comment, so the key has no value here. This is why
        // colours in theme files need quotes.
        QTest::newRow("unquoted colour is a comment") << QByteArray("bg_color: #112233") << "bg_color" << "#252040";
        QTest::newRow("text as number") << QByteArray("bg_color: 123") << "bg_color" << "#252040";
        QTest::newRow("text as mapping") << QByteArray("font_family: {a: b}") << "font_family" << "Inter";
        QTest::newRow("plain word text") << QByteArray("font_family: Mono") << "font_family" << "Mono";
        // A bad name falls back to the stem of t.yaml, not to a built-in value.
        QTest::newRow("name as number uses stem") << QByteArray("name: 42") << "name" << "t";
        QTest::newRow("null accent stays absent") << QByteArray("section_color: ~") << "section_color" << "<absent>";
        QTest::newRow("accent set") << QByteArray("section_color: \"#abcdef\"") << "section_color" << "#abcdef";
        QTest::newRow("gradient ok")
            << QByteArray("gauge_gradient: [[0, \"#000\"], [0.5, \"red\"], [1, \"#fff\"]]") << "gauge_gradient"
            << "0=#000,0.5=red,1=#fff";
        // An empty list is a valid gradient: the optional is set and holds no stops, so the text
        // is empty and not "<absent>".
        QTest::newRow("gradient empty") << QByteArray("gauge_gradient: []") << "gauge_gradient" << "";
        QTest::newRow("gradient as text") << QByteArray("gauge_gradient: red") << "gauge_gradient" << "<absent>";
        // A stop must be a pair of exactly a number and a text. This row and the next two break
        // that rule in length, position and colour, and each time the gradient as a whole stays
        // absent.
        QTest::newRow("gradient pair too long")
            << QByteArray("gauge_gradient: [[0, \"#000\", 1]]") << "gauge_gradient" << "<absent>";
        QTest::newRow("gradient position text")
            << QByteArray("gauge_gradient: [[\"0\", \"#000\"]]") << "gauge_gradient" << "<absent>";
        QTest::newRow("gradient colour number")
            << QByteArray("gauge_gradient: [[0, 255]]") << "gauge_gradient" << "<absent>";
    }

    void wrongTypesKeepDefaults()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The line break before the label matters: it ends the comment in the unquoted colour row,
        // so the label is still read there.
        const ThemeTable t = load(dir, {{QStringLiteral("t.yaml"), yaml + "\nlabel: L\n"}});
        // The file loads whatever the bad value; only that field falls back.
        QCOMPARE(t.size(), 2);
        // Place 0 is the default, so place 1 is the theme from t.yaml. Taking it by place keeps
        // the lookup independent of the name, which is itself under test in one row.
        const Theme& th = t.get(t.names().at(1));
        QCOMPARE(th.label, QStringLiteral("L"));
        QCOMPARE(field_text(th, field), expected);
    }

    void lookupsAndLabels()
    {
        QTemporaryDir dir;
        const ThemeTable t = load(dir, {{"nord.yaml", "label: Nord Night\n"}, {"abyss.yaml", ""},
                                        {"x9y.yaml", ""}, {"ÉCOLE.yaml", ""}});
        // The address is kept because the fallback must return the very entry for default, not an
        // equal copy of it.
        const Theme* def = &t.get(QStringLiteral("default"));
        QCOMPARE(&t.get(QString()), def);
        QCOMPARE(&t.get(QStringLiteral("")), def);
        QCOMPARE(&t.get(QStringLiteral("missing")), def);
        QCOMPARE(t.get(QStringLiteral("nord")).label, QStringLiteral("Nord Night"));

        QCOMPARE(t.label(QStringLiteral("default")), QStringLiteral("Zandrel"));
        QCOMPARE(t.label(QStringLiteral("nord")), QStringLiteral("Nord Night"));
        // abyss.yaml sets no label, so the title comes from the name: a letter at the start or
        // after a non-letter becomes a capital and the others small.
        QCOMPARE(t.label(QStringLiteral("abyss")), QStringLiteral("Abyss"));
        // This name is not in the table. Unlike get(), label() does not fall back to the default
        // theme but titles the name it was given; the underscore splits words and is kept.
        QCOMPARE(t.label(QStringLiteral("dark_racing")), QStringLiteral("Dark_Racing"));
        // A digit splits words as well, so the y after 9 becomes a capital.
        QCOMPARE(t.label(QStringLiteral("x9y")), QStringLiteral("X9Y"));
        QCOMPARE(t.label(QStringLiteral("ÉCOLE")), QStringLiteral("École"));
        QCOMPARE(t.label(QStringLiteral("hELLO wORLD")), QStringLiteral("Hello World"));
    }

    void paletteOrder()
    {
        Theme t = theme::builtin_default();
        // A value unlike the built-in one shows that the palette reads the theme's fields. The
        // compare covers the order of the pairs too.
        t.inner_color = QStringLiteral("#010203");
        const QList<QPair<QString, QString>> expected = {
            {"bg_color", "#252040"}, {"inner_color", "#010203"}, {"track_color", "#332e55"}, {"tick_color", "#3d3860"}};
        QCOMPARE(t.palette(), expected);
    }

    void stylesheetRoles()
    {
        Theme t = theme::builtin_default();
        // Sizes and weights differ from role to role, so a rule that takes a neighbour's value is
        // noticed.
        t.section_pt = 21;
        t.section_weight = 900;
        t.model_pt = 17;
        t.model_weight = 600;
        t.sub_pt = 9;
        t.net_weight = 300;
        t.net_in_color = QStringLiteral("#00ff00");
        t.net_out_color = QStringLiteral("#0000ff");

        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        QMap<QString, QLabel*> labels;
        for (const QString role : {"section", "model", "sub", "netin", "netout", "pipe", ""}) {
            auto* l = new QLabel(QStringLiteral("x"), &host);
            // The label without a role gets no property, so no role rule may match it. It serves
            // as the control at the end of the test.
            if (!role.isEmpty())
                l->setProperty("role", role);
            lay->addWidget(l);
            labels[role] = l;
        }
        host.setStyleSheet(t.stylesheet(QStringLiteral("#102030"), QStringLiteral("#405060")));
        // The host is never shown, and Qt applies style sheet fonts and colours when a widget is
        // polished, so this has to be forced before they are read back.
        for (QLabel* l : labels)
            l->ensurePolished();

        // Section and model take the first colour passed to stylesheet(), sub takes the second,
        // and the two net roles use the theme's own colours.
        const auto ink = [&](const QString& role) { return labels[role]->palette().color(QPalette::WindowText).name(); };
        QCOMPARE(ink("section"), QStringLiteral("#102030"));
        QCOMPARE(labels["section"]->font().pointSize(), 21);
        QCOMPARE(labels["section"]->font().weight(), QFont::Black);
        QCOMPARE(ink("model"), QStringLiteral("#102030"));
        QCOMPARE(labels["model"]->font().pointSize(), 17);
        QCOMPARE(labels["model"]->font().weight(), QFont::DemiBold);
        QCOMPARE(ink("sub"), QStringLiteral("#405060"));
        QCOMPARE(labels["sub"]->font().pointSize(), 9);
        QCOMPARE(ink("netin"), QStringLiteral("#00ff00"));
        QCOMPARE(ink("netout"), QStringLiteral("#0000ff"));
        QCOMPARE(labels["netout"]->font().weight(), QFont::Light);
        QCOMPARE(labels["netin"]->font().family(), QStringLiteral("Inter"));
        QVERIFY(labels[""]->font().pointSize() != 21);

        // Letter spacing and the look of the pipe label are checked in the style sheet text, not
        // on a widget. The pipe is filled with the first colour.
        const QString css = t.stylesheet(QStringLiteral("#102030"), QStringLiteral("#405060"));
        QVERIFY(css.contains(QStringLiteral("letter-spacing: 3px")));
        QVERIFY(css.contains(QStringLiteral("QLabel[role=\"pipe\"] { background: #102030; border-radius: 2px; }")));
    }

    void shippedThemes()
    {
        const ThemeTable& t = theme::THEMES();
        QCOMPARE(t.names().first(), theme::DEFAULT_THEME_NAME);
        for (const QString name : {"nord", "carbon", "abyss"}) {
            QVERIFY2(t.contains(name), qPrintable(name));
            // A background unlike the default's shows that the file's value was read, since a
            // missing or mistyped one would leave the built-in colour in place.
            QVERIFY(t.get(name).bg_color != theme::builtin_default().bg_color);
            QVERIFY(t.get(name).gauge_gradient);
        }
        // Every shipped colour parses, so none was cut off as a comment.
        for (const QString& name : t.names()) {
            const Theme& th = t.get(name);
            QStringList colours = {th.bg_color, th.inner_color, th.track_color, th.tick_color, th.status_bar_bg,
                                   th.status_bar_text, th.net_in_color, th.net_out_color};
            if (th.section_color)
                colours << *th.section_color;
            if (th.value_ink)
                colours << *th.value_ink;
            // A theme without a gradient gives an empty list here, so the loop simply adds
            // nothing.
            for (const auto& s : th.gauge_gradient.value_or(QList<theme::GradientStop>{}))
                colours << s.color;
            for (const QString& c : colours)
                QVERIFY2(QColor::isValidColorName(c), qPrintable(name + QLatin1Char(' ') + c));
        }
        // The default gradient is the core gauges' own for warm 60 and hot 80
        // on 0..100: yellow at the warm limit, red at the hot one, orange
        // half-way.
        const QList<theme::GradientStop> expected = {
            {0.0, "#00aaff"}, {0.25, "#39ff14"}, {0.6, "#ffd000"}, {0.7, "#ff8800"}, {0.8, "#ff2020"}};
        QCOMPARE(theme::DEFAULT_THEME().gauge_gradient, std::optional(expected));
        // Compares addresses: an unknown name must lead to the default theme object itself.
        QCOMPARE(&theme::get_theme(QStringLiteral("no-such-theme")), &theme::DEFAULT_THEME());
        QCOMPARE(theme::theme_label(QStringLiteral("nord")), QStringLiteral("Nord"));
    }
};

ZANDREL_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
