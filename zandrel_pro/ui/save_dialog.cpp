#include "zandrel_pro/ui/save_dialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace save_dialog {

namespace {

Picker& picker_slot()
{
    static Picker p;
    return p;
}

}  // namespace

void set_picker(Picker picker)
{
    picker_slot() = std::move(picker);
}

QString pick(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    if (const Picker& p = picker_slot())
        return p(parent, title, proposed, filter);
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    // On the heap, in case the parent goes while the box waits.
    const QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box;
}

}  // namespace save_dialog
