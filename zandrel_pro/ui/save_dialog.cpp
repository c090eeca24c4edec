#include "zandrel_pro/ui/save_dialog.h"

#include "zandrel/card_box.h"
#include "zandrel/paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace save_dialog {

namespace {

Picker& picker_slot()
{
    static Picker p;
    return p;
}

// The folder of the last file chosen in this run.
QString& last_folder()
{
    static QString folder;
    return folder;
}

}  // namespace

void set_picker(Picker picker)
{
    picker_slot() = std::move(picker);
}

QString start_folder()
{
    const QString& last = last_folder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return paths::home();
}

QString pick(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    // A bare name would open the dialog in the process's working folder.
    const QString path = QDir(start_folder()).filePath(proposed);
    const Picker& p = picker_slot();
    const QString chosen = p ? p(parent, title, path, filter) : QFileDialog::getSaveFileName(parent, title, path, filter);
    if (!chosen.isEmpty())
        last_folder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    // On the heap, in case the parent goes while the card waits.
    const QPointer<CardBox> box = new CardBox(CardBox::Kind::Warning, title, text, parent);
    box->add_button(QStringLiteral("OK"), CardBox::Role::Accept);
    box->run();
    delete box;
}

}  // namespace save_dialog
