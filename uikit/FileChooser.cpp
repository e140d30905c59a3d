/*
 * Opens Qt's open-file dialog without blocking, over the main window's top-level widget, and
 * passes the result to the caller's callback at most once: the path when a file is picked, or
 * nullopt when the dialog finishes without one.
 */
#include "uikit/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <memory>
#include <utility>

#include "uikit/Window.h"

namespace orbisend::ui {

void chooseFileToOpen(const std::string& title, const std::string& nameFilter, FileChosen chosen)
{
    Window* window = Window::mainWindow();
    // With no main window, the dialog opens with no parent.
    QWidget* parent = window != nullptr ? window->widget()->window() : nullptr;
    auto* dialog
        = new QFileDialog(parent, QString::fromStdString(title), QDir::homePath(), QString::fromStdString(nameFilter));
    // The dialog deletes itself on close. Both connections use it as their context, so the lambdas
    // go away with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Shared by both answers, so that whichever comes first is the only one.
    auto answer = std::make_shared<FileChosen>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& file) {
        // exchange empties the shared callback, so the finished signal that follows fileSelected
        // finds it null and does nothing.
        if (FileChosen done = std::exchange(*answer, nullptr))
            done(file.toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) {
        if (FileChosen done = std::exchange(*answer, nullptr))
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace orbisend::ui
