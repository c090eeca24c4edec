#pragma once
// The tabs of a tab widget as rows of buttons that wrap: every tab one click
// or touch away at any width, where a tab bar hides the tabs it has no room
// for behind two small scroll arrows.
//
// The tab widget stays the owner of the pages and of the current index; its
// own bar is hidden. A click on a button selects its tab, a change of the
// current tab checks its button. The first row keeps `first_row_clearance`
// pixels free at its right end (the window's buttons lie over it there).
// Call rebuild() after tabs are added, removed or moved.
//
// For the keyboard the rows are one stop, as a tab bar is: Tab reaches the
// current tab's button (and goes on into its page), the arrow keys move to
// the tab beside, above or below and show it. Room is left around the
// buttons for the focus outline (focus_ring.h).
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QTabWidget;

class TabRows : public QWidget {
    Q_OBJECT
public:
    explicit TabRows(QTabWidget* tabs, QWidget* parent = nullptr);

    void rebuild();
    void set_first_row_clearance(int pixels);
    // The look of a tab bar's style sheet (QTabBar, QTabBar::tab and its
    // :selected and :hover states) given to the buttons.
    void set_tab_style(const QString& tab_bar_sheet);

    QList<QPushButton*> buttons() const { return _buttons; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Each button's place at `width`; the height the rows take.
    QList<QRect> _places(int width, int* height = nullptr) const;
    void _place();
    void _check_current();

    QPointer<QTabWidget> _tabs;
    QList<QPushButton*> _buttons;
    int _clearance = 0;
};
