// The wizard's file dialog. Qt's own lists only the files whose names are
// UTF-8; this one reads a folder as the file system holds it and shows each
// name as the wizard's fields do (a byte of no character as "\xHH"), so any
// file there can be chosen, and any name typed.
#pragma once

#include "GUI2/g_uiport.hpp"

#include <QDialog>

#include <filesystem>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class file_browser : public QDialog {
public:
    explicit file_browser(const file_request& request);
    // The chosen path as the wizard's fields show it; empty until accepted.
    const QString& chosen() const { return choice; }
    // Takes the name typed or picked: a folder is entered, a file chosen.
    void accept() override;

    struct entry {
        QString name;  // as shown
        bool folder;
    };

private:
    bool enter(const std::filesystem::path& to);
    void show_entries();
    void activate(const QListWidgetItem* item);
    std::filesystem::path typed(const QString& text) const;
    bool confirmed(const std::filesystem::path& path);

    bool save;
    std::filesystem::path folder;
    std::vector<entry> content;
    QLineEdit* where;
    QListWidget* list;
    QComboBox* filter;
    QLineEdit* name;
    QString choice;
};
