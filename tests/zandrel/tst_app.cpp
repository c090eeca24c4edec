// Card dialogs, the contrast colour and the replaceable-class registry.
#include "support/testenv.h"

#include "zandrel/app.h"
#include "zandrel/config.h"
#include "zandrel/registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

QStringList label_texts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

// A derived dialog whose override must run during construction.
class ProbeAbout : public AboutDialog {
public:
    using AboutDialog::AboutDialog;
    void init() override
    {
        AboutDialog::init();
        built_by_override = true;
    }
    bool built_by_override = false;
};

class ProbeWindow : public Zandrel {
public:
    using Zandrel::Zandrel;
    void init() override
    {
        Zandrel::init();
        setObjectName("probe");
    }
};

}  // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void contrast_color_data()
    {
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("fg");
        QTest::newRow("dark") << "#252040" << "#ffffff";
        QTest::newRow("light grey") << "#f0f0f0" << "#1a1a1a";
        QTest::newRow("exactly 140") << "#8c8c8c" << "#ffffff";
        QTest::newRow("141") << "#8d8d8d" << "#1a1a1a";
        QTest::newRow("not a colour") << "nope" << "#ffffff";
    }
    void contrast_color()
    {
        QFETCH(QString, bg);
        QFETCH(QString, fg);
        QCOMPARE(app::contrast_color(bg).name(), fg);
    }

    void about_card()
    {
        std::unique_ptr<AboutDialog> d(registry::about_dialog().create(nullptr));
        QVERIFY(d->wrap());
        QCOMPARE(d->wrap()->objectName(), QStringLiteral("wrap"));
        QVERIFY(d->wrap()->styleSheet().contains("background: #1a1630"));
        QVERIFY(d->wrap()->styleSheet().contains("border: 1px solid #443e70"));
        QVERIFY(d->wrap()->styleSheet().contains("border-radius: 12px"));
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(d->isModal());
        const QStringList texts = label_texts(d.get());
        QVERIFY(texts.contains("Zandrel"));
        QVERIFY(texts.contains("v1.1.13"));
        QVERIFY(texts.contains("Linux hardware monitor for dedicated display panels.\n"
                               "CPU temp · CPU usage · RAM · GPU temp · GPU fan · GPU VRAM"));
        // The shipped logo is found in the data folders.
        QVERIFY(!d->logo_label()->pixmap().isNull());
        QCOMPARE(d->logo_label()->pixmap().height(), 96);

        auto* close = d->findChild<QPushButton*>();
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QTimer::singleShot(0, close, &QPushButton::click);
        QCOMPARE(d->exec(), int(QDialog::Accepted));
    }

    void quit_card_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("Quit accepts") << true;
        QTest::newRow("Cancel rejects") << false;
    }
    void quit_card()
    {
        QFETCH(bool, quit);
        std::unique_ptr<QuitDialog> d(registry::quit_dialog().create(nullptr));
        const QStringList texts = label_texts(d.get());
        QVERIFY(texts.contains("Quit Zandrel"));
        QVERIFY(texts.contains("Close the application?"));
        QCOMPARE(d->quit_button()->text(), QStringLiteral("Quit"));
        QCOMPARE(d->cancel_button()->text(), QStringLiteral("Cancel"));
        QVERIFY(d->quit_button()->styleSheet().contains("background: #5a1020"));
        QVERIFY(d->quit_button()->styleSheet().contains("font-weight: bold"));
        QVERIFY(d->cancel_button()->styleSheet().contains("color: #aaa;"));
        QPushButton* b = quit ? d->quit_button() : d->cancel_button();
        QTimer::singleShot(0, b, &QPushButton::click);
        QCOMPARE(d->exec(), quit ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void registry_slots()
    {
        // Without replacement: the core's classes.
        std::unique_ptr<AboutDialog> core(registry::about_dialog().create(nullptr));
        QVERIFY(!dynamic_cast<ProbeAbout*>(core.get()));

        // Replaced: the derived class, with its override run during construction.
        registry::about_dialog().install([](QWidget* p) -> AboutDialog* { return registry::build<ProbeAbout>(p); });
        std::unique_ptr<AboutDialog> pro(registry::about_dialog().create(nullptr));
        auto* probe = dynamic_cast<ProbeAbout*>(pro.get());
        QVERIFY(probe);
        QVERIFY(probe->built_by_override);
        QVERIFY(probe->wrap());

        Config cfg;
        cfg.set("tray_warning_shown", true);  // no tray offscreen; skip the one-time notice
        registry::main_window().install(
            [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<ProbeWindow>(c, i); });
        std::unique_ptr<Zandrel> w(registry::main_window().create(cfg, QIcon()));
        QCOMPARE(w->objectName(), QStringLiteral("probe"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Zandrel"));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);

        registry::about_dialog().reset();
        registry::main_window().reset();
        std::unique_ptr<AboutDialog> again(registry::about_dialog().create(nullptr));
        QVERIFY(!dynamic_cast<ProbeAbout*>(again.get()));
    }
};

ZANDREL_TEST_MAIN(TestApp)
#include "tst_app.moc"
