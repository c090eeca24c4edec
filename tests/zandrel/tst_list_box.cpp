#include "support/testenv.h"

#include "zandrel/list_box.h"

#include <QAbstractItemView>
#include <QImage>
#include <QStyleOptionComboBox>

#include <memory>

namespace {

// The settings panel's look of a list: a styled box whose drop-down part
// has no arrow image of its own.
const char* const SHEET =
    "QComboBox { background: #252040; border: 1px solid #443e70; border-radius: 4px; padding: 4px 8px;"
    " color: #eee; min-height: 24px; }"
    " QComboBox::drop-down { border: none; width: 20px; }"
    " QComboBox::down-arrow { width: 10px; height: 10px; }";

const QString ENTRY = QStringLiteral("Monitor 1  800×480 (screen +0) ★");

// Pixels of the text colour in the box's drop-down part.
int arrow_pixels(QComboBox* box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_All;
    const QRect part = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box);
    const QImage image = box->grab().toImage();
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() > 160)
                ++count;
    return count;
}

}  // namespace

class TestListBox : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // Too narrow for its entry, the box shows the start of it ending in
    // "…"; wide enough, the whole entry. The list itself keeps every entry
    // whole.
    void shortened_entry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        QTest::newRow("narrow") << 110 << false;
        QTest::newRow("wide") << 400 << true;
    }
    void shortened_entry()
    {
        QFETCH(int, width);
        QFETCH(bool, whole);
        ListBox box;
        box.setStyleSheet(QLatin1String(SHEET));
        box.addItem(ENTRY);
        box.setMinimumContentsLength(6);
        box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box.resize(width, 34);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testenv::HANG_MS));
        const QString shown = box.shown_text();
        if (whole) {
            QCOMPARE(shown, ENTRY);
        } else {
            QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
            QVERIFY(ENTRY.startsWith(shown.chopped(1)));
            QVERIFY(box.fontMetrics().horizontalAdvance(shown) < width);
        }
        QCOMPARE(box.itemText(0), ENTRY);
    }

    // Under the panel's sheet a plain combo box draws no arrow and reads
    // as a text field; the list draws one in its text colour.
    void arrow()
    {
        QComboBox plain;
        ListBox list;
        for (QComboBox* b : {&plain, static_cast<QComboBox*>(&list)}) {
            b->setStyleSheet(QLatin1String(SHEET));
            b->addItem(QStringLiteral("auto"));
            b->resize(200, 34);
            b->show();
            QVERIFY(QTest::qWaitForWindowExposed(b, testenv::HANG_MS));
        }
        QCOMPARE(arrow_pixels(&plain), 0);
        QVERIFY(arrow_pixels(&list) > 6);
    }

    // The open list under a panel's sheet: the entries and the frame round
    // them in the entries' colour (a plain combo box leaves the frame in
    // the platform's colours), also after the sheet changed.
    void open_list_in_the_panel_colours()
    {
        QWidget panel;
        const auto sheet = [](const char* bg) {
            return QStringLiteral("QComboBox QAbstractItemView { background: %1; color: #eee; }").arg(QLatin1String(bg));
        };
        panel.setStyleSheet(sheet("#252040"));
        auto* plain = new QComboBox(&panel);
        auto* list = new ListBox(&panel);
        list->move(0, 40);
        for (QComboBox* b : {plain, static_cast<QComboBox*>(list)}) {
            b->addItems({QStringLiteral("°C — Celsius"), QStringLiteral("°F — Fahrenheit")});
            b->setCurrentIndex(-1);  // no entry drawn as the current one
        }
        panel.resize(300, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const auto frame_colour = [](QComboBox* b) {
            b->showPopup();
            QWidget* frame = b->view()->parentWidget();
            const QColor c = frame->grab().toImage().pixelColor(0, 0);
            b->hidePopup();
            return c.name();
        };
        QVERIFY(frame_colour(plain) != QStringLiteral("#252040"));
        QCOMPARE(frame_colour(list), QStringLiteral("#252040"));
        panel.setStyleSheet(sheet("#3b4252"));
        QCOMPARE(frame_colour(list), QStringLiteral("#3b4252"));
    }
};

ZANDREL_TEST_MAIN(TestListBox)
#include "tst_list_box.moc"
