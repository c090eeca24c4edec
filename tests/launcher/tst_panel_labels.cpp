// Section titles of the dashboard panels: one line when the text fits
// beside the clearance, else two lines broken at the first space, with the
// first line clear of the clearance and "…" where a line still does not fit.
#include "support/testenv.h"

#include "launcher/panel_labels.h"

class TestPanelLabels : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    // Widths are given as the advance of `base` plus `slack` pixels (plus
    // the clearance), so the cases sit on the edges whatever the font.
    void section_title_lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("clearance");
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("slack");
        QTest::addColumn<QStringList>("want");  // "…" at the end: an elided line
        QTest::newRow("fits beside the clearance")
            << "RAM  64 GB" << 64 << "RAM  64 GB" << 0 << QStringList{"RAM  64 GB"};
        QTest::newRow("a pixel short: two lines")
            << "RAM  64 GB" << 64 << "RAM  64 GB" << -1 << QStringList{"RAM", "64 GB"};
        // "64 GB" fits only in the whole width, not beside the clearance.
        QTest::newRow("second line has the whole width")
            << "RAM  64 GB" << 10 << "64 GB" << 0 << QStringList{"RAM", "64 GB"};
        QTest::newRow("second line elided") << "RAM  64 GB" << 0 << "64 GB" << -1 << QStringList{"RAM", "…"};
        QTest::newRow("one word elided") << "NETWORK" << 0 << "NETWORK" << -1 << QStringList{"…"};
        QTest::newRow("one word fits") << "NETWORK" << 0 << "NETWORK" << 0 << QStringList{"NETWORK"};
    }
    void section_title_lines()
    {
        QFETCH(QString, text);
        QFETCH(int, clearance);
        QFETCH(QString, base);
        QFETCH(int, slack);
        QFETCH(QStringList, want);
        SectionTitle t(text);
        QFont f = t.font();
        f.setPixelSize(20);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        t.setFont(f);
        t.set_first_line_clearance(clearance);
        const int width = t.fontMetrics().horizontalAdvance(base) + slack + (base == text ? clearance : 0);
        t.resize(width, t.heightForWidth(width));

        const QList<SectionTitle::Line> lines = t.lines();
        QCOMPARE(lines.size(), want.size());
        for (int i = 0; i < lines.size(); ++i) {
            if (want[i].endsWith(QStringLiteral("…")))
                QVERIFY2(lines[i].text.endsWith(QStringLiteral("…")), qPrintable(lines[i].text));
            else
                QCOMPARE(lines[i].text, want[i]);
            const int room = i == 0 ? width - clearance : width;
            QCOMPARE(lines[i].rect.width(), room);
            QVERIFY(t.fontMetrics().horizontalAdvance(lines[i].text) <= room);
            QVERIFY(t.rect().contains(lines[i].rect));
        }
        if (lines.size() == 2)
            QVERIFY(lines[1].rect.top() >= lines[0].rect.bottom());
        // The label asks for the height its lines need, and for the width of
        // its longest unbroken line (the first word beside the clearance).
        QCOMPARE(t.heightForWidth(width) > t.heightForWidth(100000), lines.size() == 2);
        const QStringList words = text.split("  ");
        const QFontMetrics fm = t.fontMetrics();
        const int rest = words.size() > 1 ? fm.horizontalAdvance(words[1]) : 0;
        QCOMPARE(t.minimum_width(clearance), std::max(fm.horizontalAdvance(words[0]) + clearance, rest));
        QCOMPARE(t.minimumSizeHint().width(), t.minimum_width(0));
        QCOMPARE(t.text(), text);
    }

    // A module row: its bold runs (values and units) whole at any width it
    // is given down to its minimum; only the plain run (the name) is
    // shortened, from its end; too narrow for one line, the first run takes
    // a line of its own.
    void compact_row_data()
    {
        QTest::addColumn<int>("slack");  // pixels short of the whole line; -1: its minimum
        QTest::addColumn<bool>("shortened");
        QTest::addColumn<int>("lines");
        QTest::newRow("room") << 0 << false << 1;
        QTest::newRow("a little short") << 20 << true << 1;
        QTest::newRow("at its minimum") << -1 << true << 2;
    }
    void compact_row()
    {
        QFETCH(int, slack);
        QFETCH(bool, shortened);
        QFETCH(int, lines);
        CompactRow row;
        row.setTextFormat(Qt::RichText);
        row.setText("<b>32GB DDR5-6000</b> G.Skill F5-6000J3040G32G  <b style='color:#e8e8ef;'>45°C</b>");
        const int whole = row.sizeHint().width();
        const int width = slack < 0 ? row.minimumSizeHint().width() : whole - slack;
        const QStringList shown = row.shown_text(width).split('\n');
        QCOMPARE(shown.size(), lines);
        QVERIFY2(shown.first().startsWith("32GB DDR5-6000"), qPrintable(shown.first()));
        QVERIFY2(shown.last().endsWith("45°C"), qPrintable(shown.last()));
        QCOMPARE(shown.join(' ').contains(QStringLiteral("…")), shortened);
        for (const QString& line : shown)
            QVERIFY(row.fontMetrics().horizontalAdvance(line) <= width + 2 * row.fontMetrics().averageCharWidth());
        QCOMPARE(row.heightForWidth(width) > row.fontMetrics().height(), lines == 2);
    }

    // A value line asks for the width of its widest expected text, or of
    // its text when that is wider.
    void value_label()
    {
        ValueLabel l(QStringLiteral("8888 / 8888 MHz"));
        l.setText("5651 / 5881 MHz");
        const QFontMetrics fm = l.fontMetrics();
        QCOMPARE(l.minimumSizeHint().width(), fm.horizontalAdvance("8888 / 8888 MHz"));
        l.setText("12345 / 12345 MHz");
        QCOMPARE(l.minimumSizeHint().width(), fm.horizontalAdvance("12345 / 12345 MHz"));
        // set_value alike, whichever way the width goes.
        l.set_value("5651 / 5881 MHz");
        QCOMPARE(l.minimumSizeHint().width(), fm.horizontalAdvance("8888 / 8888 MHz"));
        l.set_value("800 / 5881 MHz");
        QCOMPARE(l.text(), QStringLiteral("800 / 5881 MHz"));
        QCOMPARE(l.minimumSizeHint().width(), fm.horizontalAdvance("8888 / 8888 MHz"));
        l.set_value("12345 / 12345 MHz");
        QCOMPARE(l.minimumSizeHint().width(), fm.horizontalAdvance("12345 / 12345 MHz"));
    }
};

ZANDREL_TEST_MAIN(TestPanelLabels)
#include "tst_panel_labels.moc"
