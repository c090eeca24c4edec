/*
 * Lays out one checkable button per tab and keeps the checked button and the tab widget's current
 * index in step. A click sets the index, and the resulting currentChanged runs _check_current,
 * which checks the button. _places does the wrapping for both sides of the layout: heightForWidth
 * asks it for the height and _place for the rectangles, so the two agree. Whatever alters the size
 * hints or the clearance has to call updateGeometry and then _place.
 */
#include "launcher/tab_rows.h"

#include "zandrel/focus_ring.h"

#include <QEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

TabRows::TabRows(QTabWidget* tabs, QWidget* parent) : QWidget(parent), _tabs(tabs)
{
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QSizePolicy p = sizePolicy();
    p.setHeightForWidth(true);
    setSizePolicy(p);
    if (_tabs) {
        _tabs->tabBar()->hide();
        connect(_tabs, &QTabWidget::currentChanged, this, &TabRows::_check_current);
    }
    rebuild();
}

void TabRows::rebuild()
{
    // Deletes at once, not later, so rebuild must not run from a button's own clicked signal.
    qDeleteAll(_buttons);
    _buttons.clear();
    if (!_tabs)
        return;
    for (int i = 0; i < _tabs->count(); ++i) {
        auto* b = new QPushButton(_tabs->tabText(i), this);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, b] {
            if (_tabs)
                _tabs->setCurrentIndex(int(_buttons.indexOf(b)));
        });
        b->show();
        _buttons << b;
    }
    // The tab widget may have put its bar back while tabs were added.
    _tabs->tabBar()->hide();
    _check_current();
    updateGeometry();
    _place();
}

void TabRows::set_first_row_clearance(int pixels)
{
    _clearance = std::max(0, pixels);
    updateGeometry();
    _place();
}

void TabRows::set_tab_style(const QString& tab_bar_sheet)
{
    QString sheet = tab_bar_sheet;
    // Longest pattern first: replacing QTabBar earlier would break up the other two.
    // QTabBar::tab:hover becomes QPushButton:hover.
    sheet.replace(QStringLiteral("QTabBar::tab:selected"), QStringLiteral("QPushButton:checked"));
    sheet.replace(QStringLiteral("QTabBar::tab"), QStringLiteral("QPushButton"));
    sheet.replace(QStringLiteral("QTabBar"), QStringLiteral("TabRows"));
    const QString full = QStringLiteral("QPushButton { border: none; border-radius: 0; } ") + sheet;
    // The same look again (each opening of the panel asks): nothing to
    // restyle, and restyling every button is not free.
    if (full == styleSheet())
        return;
    setStyleSheet(full);
    updateGeometry();
    _place();
}

QList<QRect> TabRows::_places(int width, int* height) const
{
    // The buttons keep the focus outline's reach from the edges.
    constexpr int edge = focus_ring::REACH;
    const int inner = std::max(0, width - 2 * edge);
    QList<QRect> out;
    int x = 0, y = 0, row_height = 0, row = 0;
    for (const QPushButton* b : _buttons) {
        const QSize hint = b->sizeHint();
        // With room for 250 in the first row and hints of 100, the third button would end at 300,
        // so it starts the next row, which has the full inner width. Without the x > 0 test an
        // overwide first button would leave an empty row above it.
        const int room = inner - (row == 0 ? _clearance : 0);
        if (x > 0 && x + hint.width() > room) {
            y += row_height;
            x = 0;
            row_height = 0;
            ++row;
        }
        out << QRect(QPoint(edge + x, edge + y), QSize(std::min(hint.width(), inner), hint.height()));
        x += hint.width();
        row_height = std::max(row_height, hint.height());
    }
    if (height)
        *height = y + row_height + 2 * edge;
    return out;
}

void TabRows::_place()
{
    const QList<QRect> places = _places(width());
    for (int i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setGeometry(places[i]);
}

void TabRows::_check_current()
{
    if (!_tabs)
        return;
    // The index is -1 without tabs and can lie past the buttons until rebuild has run, hence the
    // range check. setChecked does not emit clicked, so nothing goes back to the tab widget.
    const int current = _tabs->currentIndex();
    if (current >= 0 && current < _buttons.size())
        _buttons[current]->setChecked(true);
    // One Tab stop: the current tab's button; a click reaches any.
    for (int i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setFocusPolicy(i == current ? Qt::StrongFocus : Qt::ClickFocus);
}

QSize TabRows::sizeHint() const
{
    // The clearance is counted in, so at this width the buttons just fit in one row.
    int w = _clearance + 2 * focus_ring::REACH;
    for (const QPushButton* b : _buttons)
        w += b->sizeHint().width();
    return {w, heightForWidth(w)};
}

QSize TabRows::minimumSizeHint() const
{
    int w = 0;
    for (const QPushButton* b : _buttons)
        w = std::max(w, b->sizeHint().width());
    w += 2 * focus_ring::REACH;
    return {w, heightForWidth(w)};
}

int TabRows::heightForWidth(int width) const
{
    int h = 0;
    _places(width, &h);
    return h;
}

void TabRows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place();
}

bool TabRows::event(QEvent* event)
{
    // A new style sheet or font changes the buttons' size hints.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        const bool handled = QWidget::event(event);
        updateGeometry();
        _place();
        return handled;
    }
    return QWidget::event(event);
}
