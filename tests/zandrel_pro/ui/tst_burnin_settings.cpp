/*
 * Puts a burn-in configuration file in place, or leaves it out, opens the settings panel on it and
 * checks three things against each other: the controls, the file's bytes and the signals sent. The
 * panel reads the file when it is built, so a test writes it first. A change made in a control
 * goes to the file and is then announced, and a listener such as the scheduler reads the file
 * again. Opening the panel or asking for a preview leaves the file alone, and a change that cannot
 * be saved is taken back.
 */
#include "support/qss_lint.h"
#include "support/testenv.h"

#include "zandrel_pro/burnin.h"
#include "zandrel_pro/ui/burnin_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <cmath>
#include <limits>

namespace {

// Gives the raw bytes, so a rewrite that means the same but is laid out differently still shows up
// as a change.
QByteArray stored()
{
    return testenv::read_file(BurninConfig::path());
}

// Returns void because QVERIFY leaves the function with a plain return when it fails.
void store(const QByteArray& text)
{
    QVERIFY(testenv::write_file(BurninConfig::path(), text));
}

}  // namespace

class TestBurninSettings : public QObject {
    Q_OBJECT

    // What the panel shows.
    static bool checked(const BurninSettingsPanel& p) { return p._enabled->isChecked(); }
    static QString animation(const BurninSettingsPanel& p) { return p._animation->currentText(); }
    static int interval(const BurninSettingsPanel& p) { return p._interval->value(); }
    static int duration(const BurninSettingsPanel& p) { return p._duration->value(); }
    static QString interval_text(const BurninSettingsPanel& p) { return p._interval_label->text(); }
    static QString duration_text(const BurninSettingsPanel& p) { return p._duration_label->text(); }

private slots:
    // Each test and each data row begins without a configuration file.
    void init() { testenv::fresh(); }

    // Without a file: the defaults on show, the choice list in order with
    // its keys, and nothing written.
    void noFile()
    {
        BurninSettingsPanel panel;
        QSignalSpy changed(&panel, &BurninSettingsPanel::config_changed);
        QVERIFY(checked(panel));
        QCOMPARE(animation(panel), QStringLiteral("Theme (auto)"));
        QCOMPARE(interval_text(panel), QStringLiteral("Trigger every 20 min"));
        QCOMPARE(duration_text(panel), QStringLiteral("Animation runs for 8 s"));
        QCOMPARE(panel._interval->minimum(), 1);
        QCOMPARE(panel._interval->maximum(), 120);
        QCOMPARE(panel._duration->minimum(), 2);
        QCOMPARE(panel._duration->maximum(), 30);

        const QStringList labels = {
            "Theme (auto)", "Matrix: green falling characters", "Rain: drops on glass", "Wave: flowing plasma",
            "Space: shooting star through galaxies",
        };
        QCOMPARE(panel._animation->count(), labels.size());
        // The label at an index belongs to the key at the same index of ANIMATIONS. The key is
        // what gets saved, so the two lists have to keep the same order.
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(panel._animation->itemText(i), labels[i]);
            QCOMPARE(panel._animation->itemData(i).toString(), burnin_config::ANIMATIONS[i]);
        }

        // Showing the defaults must not create the file.
        QVERIFY(!QFileInfo::exists(BurninConfig::path()));
        QCOMPARE(changed.count(), 0);

        for (const qss_lint::Sheet& s : qss_lint::sheets_of(&panel))
            QVERIFY2(qss_lint::bad_colours(s.text).isEmpty(), qPrintable(s.where));
    }

    // Stored values are shown as the sliders can hold them (the interval
    // rounded half to even); the file is left as it was.
    void storedValuesShown_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("animation");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");

        // 0.05 rounds to 0 and is raised to the minimum of 1; a duration of 1 is raised to 2.
        QTest::newRow("below both ranges")
            << QByteArray(R"({"enabled": true, "interval_minutes": 0.05, "duration_seconds": 1, "animation": "rain"})")
            << true << "Rain: drops on glass" << 1 << 2;
        // Together with the next row this pins the rounding: 2.5 gives 2 where rounding half up
        // would give 3, and 3.5 gives 4 where cutting off the fraction would give 3.
        QTest::newRow("2.5 to even")
            << QByteArray(R"({"enabled": false, "interval_minutes": 2.5, "duration_seconds": 12, "animation": "space"})")
            << false << "Space: shooting star through galaxies" << 2 << 12;
        // There is no "enabled" key here, and the box is checked.
        QTest::newRow("3.5 to even")
            << QByteArray(R"({"interval_minutes": 3.5, "duration_seconds": 30, "animation": "wave"})") << true
            << "Wave: flowing plasma" << 4 << 30;
        // Both numbers are finite but far beyond int. They have to be limited as doubles first,
        // since converting such a value to int is undefined behaviour.
        QTest::newRow("huge values")
            << QByteArray(R"({"interval_minutes": 1e308, "duration_seconds": 1e300, "animation": "theme"})") << true
            << "Theme (auto)" << 120 << 30;
        // Numbers given as texts are accepted and limited the same way. Without an "animation" key
        // the choice is Matrix, unlike the Theme shown when there is no file at all.
        QTest::newRow("huge texts")
            << QByteArray(R"({"interval_minutes": "1e300", "duration_seconds": "99999999999999999999"})") << true
            << "Matrix: green falling characters" << 120 << 30;
    }
    void storedValuesShown()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        QFETCH(QString, animation);
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        store(file);

        BurninSettingsPanel panel;
        QCOMPARE(checked(panel), enabled);
        // The class name is needed because the fetched local `animation` hides the helper of the
        // same name.
        QCOMPARE(TestBurninSettings::animation(panel), animation);
        QCOMPARE(interval(panel), minutes);
        QCOMPARE(duration(panel), seconds);
        QCOMPARE(interval_text(panel), QStringLiteral("Trigger every %1 min").arg(minutes));
        QCOMPARE(duration_text(panel), QStringLiteral("Animation runs for %1 s").arg(seconds));
        // The values shown may differ from the stored ones, as 1 does from 0.05, yet they are not
        // written back just by being shown.
        QCOMPARE(stored(), file);
    }

    // A value the loader never gives (the record's fields are open) still
    // lands inside the slider's range.
    void nonFiniteInterval_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<int>("shown");
        // Not a number has no nearer end of the range, so it falls back to the default of 20,
        // while the infinities go to the ends.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 20;
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 120;
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 1;
        QTest::newRow("1e300") << 1e300 << 120;
        QTest::newRow("-1e300") << -1e300 << 1;
    }
    void nonFiniteInterval()
    {
        QFETCH(double, minutes);
        QFETCH(int, shown);
        BurninSettingsPanel panel;
        // Sets the record directly, past the loader, and then fills the controls from it as the
        // panel does.
        panel._config.interval_minutes = minutes;
        panel._load_into_widgets();
        QCOMPARE(interval(panel), shown);
        // Filling the controls moves the slider, for example from 20 to 120, and that must not
        // pass for a change by the user, which would save the file.
        QVERIFY(!QFileInfo::exists(BurninConfig::path()));
    }

    // The first change writes all four values from the controls.
    void firstChangeWritesControls()
    {
        store(R"({"enabled": true, "interval_minutes": 0.05, "duration_seconds": 1, "animation": "wave"})");
        BurninSettingsPanel panel;
        QSignalSpy changed(&panel, &BurninSettingsPanel::config_changed);

        // Index 2 is the key "rain".
        panel._animation->setCurrentIndex(2);
        QCOMPARE(changed.count(), 1);
        // The out-of-range 0.05 and 1 are replaced by what the sliders hold, 1 and 2. The exact
        // text also fixes the key order, the two-space indent, the decimal point in 1.0 and the
        // lack of a final line break.
        QCOMPARE(stored(), QByteArray("{\n  \"enabled\": true,\n  \"interval_minutes\": 1.0,\n"
                                      "  \"duration_seconds\": 2,\n  \"animation\": \"rain\"\n}"));
        QCOMPARE(panel.config(), BurninConfig(true, 1.0, 2, QStringLiteral("rain")));
    }

    // Every step of a slider saves and announces itself, with its label.
    void slidersSaveEachStep()
    {
        BurninSettingsPanel panel;
        QSignalSpy changed(&panel, &BurninSettingsPanel::config_changed);

        // One single step up from the default of 20.
        panel._interval->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(interval_text(panel), QStringLiteral("Trigger every 21 min"));
        QCOMPARE(BurninConfig::load(), BurninConfig(true, 21.0, 8, QStringLiteral("theme")));

        panel._duration->setValue(29);
        panel._duration->setValue(30);
        panel._duration->setValue(31);  // held at the end of the range: no change
        QCOMPARE(duration_text(panel), QStringLiteral("Animation runs for 30 s"));
        QCOMPARE(BurninConfig::load(), BurninConfig(true, 21.0, 30, QStringLiteral("theme")));
        // One signal for the interval and two for the duration: 8 to 29 and 29 to 30.
        QCOMPARE(changed.count(), 3);
    }

    // Unchecking writes only `enabled` and stops the scheduler wired to the
    // panel; checking again restarts it.
    void uncheckStopsScheduler()
    {
        store(R"({"enabled": true, "interval_minutes": 45.0, "duration_seconds": 15, "animation": "space"})");
        // Declared before the scheduler that is given its address, so it is destroyed after it.
        QWidget window;
        BurninScheduler scheduler(&window);
        BurninSettingsPanel panel;
        // The panel has to save before it sends the signal, since reload() works from the file;
        // the other way round the scheduler would still find `enabled` true.
        connect(&panel, &BurninSettingsPanel::config_changed, &scheduler, &BurninScheduler::reload);
        QVERIFY(scheduler.timer().isActive());

        panel._enabled->click();
        QCOMPARE(BurninConfig::load(), BurninConfig(false, 45.0, 15, QStringLiteral("space")));
        QVERIFY(!scheduler.timer().isActive());

        panel._enabled->click();
        QVERIFY(scheduler.timer().isActive());
        // Minutes to milliseconds: 45 * 60000 is 2,700,000.
        QCOMPARE(scheduler.timer().interval(), 45 * 60000);
    }

    // "Preview now" only asks; the file stays as it is (or absent).
    void previewOnlyEmits()
    {
        BurninSettingsPanel fresh_panel;
        QSignalSpy asked(&fresh_panel, &BurninSettingsPanel::preview_requested);
        fresh_panel._preview->click();
        QCOMPARE(asked.count(), 1);
        QVERIFY(!QFileInfo::exists(BurninConfig::path()));

        // The values lie outside the sliders' ranges on purpose: a save would write 1.0 and 2, so
        // an unwanted one changes the bytes.
        const QByteArray file = R"({"enabled": false, "interval_minutes": 0.05, "duration_seconds": 1})";
        store(file);
        // The modification time is compared as well, which can reveal a rewrite with the same
        // bytes.
        const QDateTime mtime = QFileInfo(BurninConfig::path()).lastModified();
        BurninSettingsPanel panel;
        QSignalSpy preview(&panel, &BurninSettingsPanel::preview_requested);
        QSignalSpy changed(&panel, &BurninSettingsPanel::config_changed);
        panel._preview->click();
        panel._preview->click();
        QCOMPARE(preview.count(), 2);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stored(), file);
        QCOMPARE(QFileInfo(BurninConfig::path()).lastModified(), mtime);
    }

    // A file the program cannot read shows the defaults and is never
    // written over: the first change keeps it aside as it was.
    void unreadableFileIsKeptOnChange()
    {
        // The closing brace is missing, so this is not valid JSON.
        store("{\"enabled\": false, \"interval_minutes\": 45");
        BurninSettingsPanel panel;
        QVERIFY(checked(panel));
        // Opening the panel makes no copy; the file is set aside when the first change is saved.
        QVERIFY(QDir(QFileInfo(BurninConfig::path()).absolutePath()).entryList({"burnin.json.broken-*"}).isEmpty());
        panel._enabled->click();
        const QStringList kept = QDir(QFileInfo(BurninConfig::path()).absolutePath()).entryList({"burnin.json.broken-*"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(testenv::read_file(QFileInfo(BurninConfig::path()).absolutePath() + "/" + kept.first()),
                 QByteArray("{\"enabled\": false, \"interval_minutes\": 45"));
        // The new file is the defaults plus the change. Nothing is taken from the broken text, so
        // the interval is 20 and not 45.
        QCOMPARE(BurninConfig::load(), BurninConfig(false, 20.0, 8, QStringLiteral("theme")));
    }

    // An unwritable file: the change is not in force (the scheduler reads
    // the file), so nothing is announced, the controls go back to the
    // settings in force and the tab says why; the next change that can be
    // written is saved and the reason goes.
    void unwritableFile()
    {
        // A file where the configuration folder belongs.
        QVERIFY(testenv::write_file(QFileInfo(BurninConfig::path()).absolutePath(), "not a folder"));
        BurninSettingsPanel panel;
        QSignalSpy changed(&panel, &BurninSettingsPanel::config_changed);
        auto* error = panel.findChild<QLabel*>("burninSaveError");
        QVERIFY(error);
        // isHidden() looks at the label's own flag. The panel is not shown in this test, so
        // isVisible() would be false in any case and prove nothing.
        QVERIFY(error->isHidden());

        // Covers one message and has to come before the step that causes it; the test also fails
        // if the warning does not appear. The second failed save therefore needs its own call.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot save .*burnin\\.json"));
        panel._enabled->click();
        // The click cleared the box, and the failed save checked it again.
        QVERIFY(checked(panel));
        QCOMPARE(changed.count(), 0);
        QVERIFY(panel.config().enabled);
        QVERIFY(!error->isHidden());
        QVERIFY2(error->text().startsWith("Not saved: ") && error->text().endsWith("The settings in force are shown."),
                 qPrintable(error->text()));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot save .*burnin\\.json"));
        panel._interval->setValue(60);
        // The slider is already back from 60 to 20 when setValue() returns, and its label with it.
        QCOMPARE(interval(panel), 20);
        QCOMPARE(interval_text(panel), QStringLiteral("Trigger every 20 min"));

        // Removes the plain file that stood in the folder's place, so the next save can create the
        // folder.
        QVERIFY(QFile::remove(QFileInfo(BurninConfig::path()).absolutePath()));
        panel._enabled->click();
        // The first signal of the whole test: the two failed changes sent none.
        QCOMPARE(changed.count(), 1);
        QVERIFY(error->isHidden());
        QCOMPARE(BurninConfig::load(), BurninConfig(false, 20.0, 8, QStringLiteral("theme")));
        QCOMPARE(panel.config(), BurninConfig::load());
    }
};

ZANDREL_TEST_MAIN(TestBurninSettings)
#include "tst_burnin_settings.moc"
