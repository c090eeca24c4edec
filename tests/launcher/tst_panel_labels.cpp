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
        // The label asks for the height its lines need, and never for width.
        QCOMPARE(t.heightForWidth(width) > t.heightForWidth(100000), lines.size() == 2);
        QCOMPARE(t.minimumSizeHint().width(), 0);
        QCOMPARE(t.text(), text);
    }
};

ZANDREL_TEST_MAIN(TestPanelLabels)
#include "tst_panel_labels.moc"
