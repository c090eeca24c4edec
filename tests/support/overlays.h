#pragma once
// Helpers for tests that show burn-in overlays: timings a tenth of the real
// ones, a filter for the offscreen platform's complaints and a stand-in for
// the dashboard window.
#include "support/hang_bound.h"

#include "zandrel_pro/overlay_life.h"

#include <QString>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace test_overlays {

// Overlay timings a tenth of the real ones (the duration in 100 ms steps).
inline overlay_life::Timings fast_timings()
{
    overlay_life::Timings t;
    t.ms_per_second = 100;
    t.fade_in_ms = 40;
    t.fade_out_ms = 30;
    t.force_close_ms = 45;
    return t;
}

// The offscreen platform cannot fade or raise windows and says so at every
// step; those lines would hide everything else.
inline void quiet_platform_messages()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (!msg.startsWith(QLatin1String("This plugin does not support")))
            previous(type, ctx, msg);
    });
}

// A visible stand-in for the dashboard window; null when it never shows.
inline std::unique_ptr<QWidget> shown_window(const QRect& geometry)
{
    auto w = std::make_unique<QWidget>();
    w->setGeometry(geometry);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS))
        return {};
    return w;
}

}  // namespace test_overlays
