#pragma once
// Style-sheet checks for tests: hex colours Qt would drop or misread, the
// sheets of a widget tree or of a modal dialog while it runs, and a count of
// the sheets set on a widget.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qss_lint {

// The hex colours in `sheet` that Qt's style-sheet parser drops (a count of
// digits it does not know) or reads as something else than intended (the
// 9- and 12-digit forms, which a prefix replacement such as #ccc inside
// #cccccc produces). Sound colours have 3, 6 or 8 digits. ID selectors
// (#wrap) are not colours and are skipped.
QStringList bad_colours(const QString& sheet);

// One widget's own style sheet, named for messages.
struct Sheet {
    QString where;  // class and object name or text of the widget
    QString text;
};

// Every non-empty own sheet of `root` and the widgets below it.
QList<Sheet> sheets_of(const QWidget* root);

// Runs `open` (which shows a modal dialog and waits for it), collects the
// sheets of the modal dialog once it is up, and closes it. Empty when no
// modal dialog came up.
QList<Sheet> sheets_of_modal(const std::function<void()>& open);

// Counts the style sheets set on a widget after it was polished (shown):
// Qt sends no style events to a widget that was never polished.
class StyleChanges : public QObject {
public:
    explicit StyleChanges(QWidget* w);
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qss_lint
