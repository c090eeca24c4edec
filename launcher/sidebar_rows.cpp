/*
 * Builds the widgets of the settings rows, each with a fixed default sheet that the theme re-skin
 * can later rewrite. They are returned without a parent, so the caller must place them in a layout
 * or parent that takes ownership.
 */
#include "launcher/sidebar_rows.h"

#include "zandrel/list_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The hex colours in these five sheets are all literals of the re-skin's palette; one from outside
// it would stay the same in every theme.
const char* const ROW_LABEL_STYLE = "color: #ddd; font-size: 12px;";
const char* const CHECK_STYLE = "QCheckBox { color: #ddd; font-size: 12px; } QCheckBox:disabled { color: #57527a; }";
const char* const CAPTION_STYLE = "color: #999; font-size: 11px; font-style: italic;";
const char* const SMALL_BTN_STYLE =
    "QPushButton { background: #2d2850; border: 1px solid #443e70; border-radius: 4px; padding: 4px 8px;"
    " color: #aaa; font-size: 11px; }"
    " QPushButton:hover { background: #3d3870; color: #fff; }"
    " QPushButton:disabled { background: #1a1630; color: #57527a; border-color: #332e55; }";
const char* const COMBO_STYLE =
    "QComboBox { background: #1e1b3a; color: #ddd; font-size: 12px; border: 1px solid #444; border-radius: 4px;"
    " padding: 2px 6px; }"
    " QComboBox:disabled { color: #57527a; }"
    " QComboBox QAbstractItemView { background: #1e1b3a; color: #ddd; }";

}  // namespace

namespace sidebar_rows {

namespace {

class SectionBox : public QWidget {
protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The box may be resized before it is given a form.
        if (QLayout* form = layout()) {
            // Drops the cached row heights first: a layout that is not marked dirty may skip
            // setGeometry() for an unchanged rectangle.
            form->invalidate();
            form->setGeometry(rect());
        }
    }
};

}  // namespace

QWidget* section_box()
{
    auto* box = new SectionBox();
    // Without a selector this reaches the child widgets too, unless their own sheets set a
    // background.
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    return box;
}

QLabel* row_label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QLatin1String(ROW_LABEL_STYLE));
    l->setFixedWidth(SETTINGS_LABEL_W);
    return l;
}

QCheckBox* check_box(const QString& text)
{
    auto* b = new QCheckBox(text);
    b->setStyleSheet(QLatin1String(CHECK_STYLE));
    return b;
}

QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QLatin1String(CAPTION_STYLE));
    l->setWordWrap(true);
    return l;
}

QComboBox* combo()
{
    auto* c = new ListBox();
    c->setStyleSheet(QLatin1String(COMBO_STYLE));
    return c;
}

QPushButton* small_button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QLatin1String(SMALL_BTN_STYLE));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void set_checked_quietly(QCheckBox* box, bool on)
{
    // Blocks signals until the function returns, then restores the earlier blocking state; slots
    // connected to the box do not hear this change.
    const QSignalBlocker block(box);
    box->setChecked(on);
}

}  // namespace sidebar_rows
