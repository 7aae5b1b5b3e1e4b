// The wizard's file dialog. Qt's own lists only the files whose names are
// UTF-8; this one reads a folder as the file system holds it and shows each
// name as the wizard's fields do (a byte of no character as "\xHH"), so any
// file there can be chosen, and any name typed.
#pragma once

#include "GUI2/g_uiport.hpp"

#include <QDialog>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// A saved file's path with the default extension: a name that does not hold
// it anywhere (case ignored) gets it, so "report" becomes "report.sql" while
// "report.SQL" and "x.sql.bak" stay as they are.
std::filesystem::path with_default_extension(const std::filesystem::path& path, const std::wstring& extension);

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
    std::error_code enter(const std::filesystem::path& to);
    bool enter_or_say(const std::filesystem::path& to);
    void go_up();
    void go_to_typed_folder();
    void show_entries();
    void activate(const QListWidgetItem* item);
    std::filesystem::path typed(const QString& text) const;
    bool confirmed(const std::filesystem::path& path);
    void say(const QString& text);
    void cannot_read(const std::filesystem::path& folder, const std::error_code& why);

    bool save;
    bool appends;
    std::wstring extension;
    std::filesystem::path folder;
    std::vector<entry> content;
    QLineEdit* where;
    QListWidget* list;
    QLineEdit* name;
    QComboBox* filter;
    QCheckBox* hidden;
    QString choice;
};
