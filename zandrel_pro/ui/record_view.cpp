#include "zandrel_pro/ui/record_view.h"

#include "zandrel/numtext.h"

#include <QFrame>
#include <QLabel>

#include <cmath>
#include <ctime>

namespace record_view {

const char* const TABLE_STYLE =
    "QTableWidget { background: #252040; border: 1px solid #332e55; gridline-color: #332e55; border-radius: 4px; }"
    "QTableWidget::item { padding: 4px 8px; }"
    "QTableWidget::item:selected { background: #3d3870; color: white; }"
    "QHeaderView::section { background: #1a1630; color: #7c6ef5; font-size: 14px; font-weight: bold;"
    " letter-spacing: 1px; border: none; border-bottom: 1px solid #332e55; padding: 4px 8px; }";
const char* const BUTTON_STYLE =
    "QPushButton { background: #252040; border: 1px solid #443e70; border-radius: 6px; color: #ccc;"
    " padding: 6px 14px; }"
    "QPushButton:hover { background: #2d2850; color: white; }"
    "QPushButton:disabled { color: #555; border: 1px solid #332e55; }";

QLabel* header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #7c6ef5; font-size: 14px; font-weight: bold; letter-spacing: 2px;"));
    return l;
}

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #332e55;"));
    return line;
}

namespace {

QString two_digits(long long n)
{
    return numtext::integer(n).rightJustified(2, QLatin1Char('0'));
}

// Whole seconds with the fraction cut off; a clock that stepped back gives
// no negative time.
long long whole_seconds(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
}

}  // namespace

QString local_time(double epoch, const char* format)
{
    const auto t = static_cast<std::time_t>(std::floor(epoch));
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return QString::fromLatin1(buf, static_cast<qsizetype>(n));
}

QString date_minutes(double epoch)
{
    return local_time(epoch, "%Y-%m-%d %H:%M");
}

QString duration(double seconds)
{
    const long long s = whole_seconds(seconds);
    return two_digits(s / 60) + QStringLiteral("m ") + two_digits(s % 60) + QLatin1Char('s');
}

QString elapsed(double seconds)
{
    const long long s = whole_seconds(seconds);
    const long long h = s / 3600;
    const QString ms = two_digits(s % 3600 / 60) + QStringLiteral("m ") + two_digits(s % 60) + QLatin1Char('s');
    return h > 0 ? numtext::integer(h) + QStringLiteral("h ") + ms : ms;
}

QString degrees(double celsius)
{
    return numtext::fixed(celsius, 0) + QStringLiteral("°C");
}

}  // namespace record_view
