// The "Edit Table" dialog driven on a small CSV file: what the user edits
// becomes the converter's table and field changes after OK and nothing after
// Cancel; the lists of types and sizes it reads; the schemas it is given.
#include "SQL/sql_engi.hpp"
#include "SQL/sql_util.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "common/map_list.hpp"
#include "config_home.hpp"
#include "fake_ui.hpp"
#include "rvl_conv/rvl_conv.hpp"
#include "rvl_shel/rs_errh.hpp"
#include "rvl_shel/rs_hooks.hpp"
#include "test_dir.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#if !defined(RVL_TYPES) || !defined(RVL_WORKBOOKS)
#error RVL_TYPES and RVL_WORKBOOKS must be given
#endif

namespace {

using editor = types_map_dlg<ravelin_converter, 1022>;

// The tests address this file's three columns, name, amount and note, as rows 0, 1 and 2 of the
// editor's list, in the order the header gives them.
const char items_csv[] = "name;amount;note\nann;12.5;x\nbob;7;y\n";

// A converter on a CSV file in a folder of its own, with the shipped lists.
struct editor_fixture {
    config_home home;
    test_dir dir;
    std::filesystem::path cwd = std::filesystem::current_path();
    tk_logger logger{nullptr, false, 3, false};
    fake_ui port;
    wizard_error_handler errors;
    wizard_hooks hooks;
    // Members are built in declaration order, so hooks exists before the converter that is given
    // it, and dir exists before the constructor body moves into it.
    ravelin_converter converter{converter_form::wizard, hooks};
    // Each message the editor reports through its callback, as UTF-8, in the order given; the flag
    // passed with it is ignored.
    std::vector<std::string> told;

    // With lists false, sql.map and sql.typ are left out so that a test can write its own.
    explicit editor_fixture(bool lists = true)
    {
        // The lists are looked up in the working directory: the missing-list test deletes them
        // from this folder and the editor then fails to open.
        std::filesystem::current_path(dir.path());
        // Loaded lists stay for the process, so they are dropped here so that each fixture reads
        // the copies in its own folder.
        map_list::forget_maps();
        if (lists) {
            std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.map", dir.file("sql.map"));
            std::filesystem::copy_file(std::string(RVL_TYPES) + "/sql.typ", dir.file("sql.typ"));
        }
        test_dir::write(dir.file("items.csv"), items_csv);
        // A CSV source whose first line gives the field names; with x_fnames false the schema test
        // sees the first column named otherwise.
        converter.from_xls = false;
        converter.set_src(QString::fromStdString(dir.file("items.csv")).toStdWString());
        converter.n_comma = 1;
        converter.x_fnames = true;
    }
    // Undoes the constructor in reverse: the old directory again, and no lists left for the next
    // fixture to find.
    ~editor_fixture()
    {
        std::filesystem::current_path(cwd);
        map_list::forget_maps();
    }
    std::unique_ptr<editor> open(const std::wstring& table = L"items")
    {
        // A dialog with no parent, on the given table, that records each message in told and
        // ignores help requests.
        return std::make_unique<editor>(
            nullptr, table, [this](bool, const std::wstring& text) { told.push_back(QString::fromStdWString(text).toStdString()); },
            [](uint32_t) {});
    }
    // The converter's changes of the table, in one line.
    std::string changes(const std::wstring& table = L"items") const
    {
        // Null when the converter holds no change for the table, which gives "none"; the Cancel
        // and refused cases expect exactly that.
        const sql_table_mutator* change = converter.get_table_mutator3(table);
        if (change == nullptr)
            return "none";
        // For example "table items; amount->amount DECIMAL(10,2) = 0 1": the table's new name,
        // then per field the source column, new name, type, " = default" only if a default is set,
        // and status (1 changed, 2 deleted).
        std::string text = "table " + QString::fromStdWString(change->new_name).toStdString();
        // The expected lines put amount before name, so fields come in key order, not in the
        // schema's order.
        for (const auto& [column, field] : change->get_fields())
            text += "; " + QString::fromStdWString(column + L"->" + field->new_name + L" " + field->column_type())
                               .toStdString() +
                    (field->type.default_value.empty() ? "" : " = " + QString::fromStdWString(field->type.default_value).toStdString()) +
                    " " + std::to_string(field->status);
        return text;
    }
};

QTreeWidgetItem* row(editor& d, int i) { return d.list->topLevelItem(i); }
// Leaving a row is what commits its edits to the list, or refuses them and keeps the row selected.
void select(editor& d, int i) { d.list->setCurrentItem(row(d, i)); }
// findText gives -1 for a type the combo lacks, and index -1 leaves nothing chosen; a test adds
// DECIMAL by hand before choosing it.
void choose_type(editor& d, const char* type) { d.type->setCurrentIndex(d.type->findText(QString::fromUtf8(type))); }

// A change made earlier (as a profile gives it): name renamed, note dropped.
void earlier_changes(ravelin_converter& c)
{
    // Renames items to goods; the same mutator then carries both field changes.
    sql_table_mutator* table = c.get_table_mutator2(L"items", L"goods");
    sql_field_type text;
    text.type = L"VARCHAR";
    text.length = 40;
    // Shows up as "who VARCHAR(40)" with status 1 in changes() and in the reopened list.
    table->update_field(L"name", L"who", text)->status = udb_mutators::changed;
    // A deleted field keeps its name and type but shows as an unchecked row and status 2.
    table->update_field(L"note", L"note", text)->status = udb_mutators::deleted;
}

// before prepares the converter, edit drives the dialog, ok picks OK or Cancel, changes is the
// expected changes() line, and told is the expected message or "" for none.
struct edit_case {
    const char* what;
    std::function<void(ravelin_converter&)> before;
    std::function<void(editor&)> edit;
    bool ok;
    const char* changes;
    const char* told;  // the message shown, if any
};

// A row shows its column's edits once the user leaves it, and its source's
// texts again when the edits are undone; a column made DECIMAL starts at the
// precision and scale "sql.typ" gives.
TEST(types_editor, the_list_shows_the_edits_and_decimal_starts_at_the_listed_sizes)
{
    editor_fixture f;
    std::unique_ptr<editor> d = f.open();
    // Kept to check that the row shows its source's type again once the edits are undone.
    const QString source_type = row(*d, 1)->text(2);
    select(*d, 1);
    // Choosing DECIMAL fills precision 10 and scale 2, the sizes sql.typ gives it.
    choose_type(*d, "DECIMAL");
    EXPECT_EQ(d->precision->text().toStdString(), "10");
    EXPECT_EQ(d->scale->text().toStdString(), "2");
    d->name->setText("score");
    // Leaving row 1 writes its new name and DECIMAL(10,2) into the row's texts.
    select(*d, 0);
    EXPECT_EQ(row(*d, 1)->text(1).toStdString(), "score");
    EXPECT_EQ(row(*d, 1)->text(2).toStdString(), "DECIMAL(10,2)");
    select(*d, 1);
    EXPECT_EQ(d->name->text().toStdString(), "score");
    // Name back to amount and VARCHAR(255) matches the source, so the row shows the source's texts
    // again, as if never edited.
    d->name->setText("amount");
    choose_type(*d, "VARCHAR");
    d->length->setText("255");
    select(*d, 0);
    EXPECT_EQ(row(*d, 1)->text(1).toStdString(), "amount");
    EXPECT_EQ(row(*d, 1)->text(2), source_type);
    select(*d, 1);
    choose_type(*d, "DECIMAL");
    // Only the precision changes; scale keeps 2, so the result is DECIMAL(6,2), and accept commits
    // the current row without leaving it.
    d->precision->setText("6");
    d->accept();
    EXPECT_EQ(f.changes(), "table items; amount->amount DECIMAL(6,2) 1");
}

// Opened again, the dialog lists the edits it kept, on every row, not the
// source's names and types until a row is selected.
TEST(types_editor, reopened_the_list_shows_the_kept_edits)
{
    editor_fixture f;
    {
        std::unique_ptr<editor> d = f.open();
        select(*d, 1);
        choose_type(*d, "DECIMAL");
        d->name->setText("price");
        select(*d, 0);
        // The amount edit, price as DECIMAL(10,2), is kept by the converter after OK.
        d->accept();
    }
    // Adds the profile-like changes beside the kept one, so the reopened list mixes both sources.
    earlier_changes(f.converter);
    std::unique_ptr<editor> d = f.open();
    EXPECT_EQ(row(*d, 0)->text(1).toStdString(), "who");
    EXPECT_EQ(row(*d, 0)->text(2).toStdString(), "VARCHAR(40)");
    EXPECT_EQ(row(*d, 1)->text(1).toStdString(), "price");
    EXPECT_EQ(row(*d, 1)->text(2).toStdString(), "DECIMAL(10,2)");
    // note was marked deleted, so its box opens cleared.
    EXPECT_EQ(row(*d, 2)->checkState(0), Qt::Unchecked);
}

// A CSV column's type is settled by the run from all the values when
// refinement is on: the list says so rather than show VARCHAR(255), which
// the run would not create. Without refinement the text type is the run's.
// The columns share the room a wider dialog gives.
TEST(types_editor, csv_columns_show_the_type_the_run_creates_and_widen_with_the_dialog)
{
    for (const bool refine : {true, false}) {
        SCOPED_TRACE(refine);
        editor_fixture f;
        f.converter.refine_types = refine;
        std::unique_ptr<editor> d = f.open();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row(*d, i)->text(2).toStdString(), refine ? "(from the data)" : "VARCHAR(255)");
        // Shown so that layout gives the columns real widths.
        d->show();
        const int narrow = d->list->columnWidth(1) + d->list->columnWidth(2);
        d->resize(d->width() + 300, d->height());
        // Lets the resize's layout events run before the widths are read.
        QCoreApplication::processEvents();
        // 300 pixels more must give these two columns more than 150 of them between them.
        EXPECT_GT(d->list->columnWidth(1) + d->list->columnWidth(2), narrow + 150);
    }
}

// F1 from any control of the dialog opens the help its Help button opens
// (the Help buttons are driven by the pages' tests).
TEST(types_editor, f1_opens_the_help_in_the_editor_and_both_existing_destination_dialogs)
{
    editor_fixture f;
    std::vector<uint32_t> topics;
    // Each F1 appends its topic; the check wants exactly one call per key press.
    const help_opener help = [&topics](uint32_t topic) { topics.push_back(topic); };
    editor table_editor(nullptr, L"items", [](bool, const std::wstring&) {}, help);
    overwrite_dlg table_exists(nullptr, L"T", 1019, L"Table exists", help);
    overwrite_dlg2 database_exists(nullptr, L"T", L"Database exists", 1018, help);
    // The query dialog opens a page of its own, not topic 0.
    set_query_dlg query(nullptr, L"q", L"SELECT 1",
                        {[](bool, const std::wstring&) {}, [](const std::wstring&) { return false; }, help});
    const std::pair<QDialog*, uint32_t> cases[] = {
        {&table_editor, 1022}, {&table_exists, 1019}, {&database_exists, 1018}, {&query, 1021}};
    for (const auto& [dialog, topic] : cases) {
        SCOPED_TRACE(topic);
        topics.clear();
        // The last child found stands for any control: F1 pressed there must reach the dialog's
        // help.
        QWidget* control = dialog->findChildren<QWidget*>().back();
        QTest::keyClick(control, Qt::Key_F1);
        EXPECT_EQ(topics, std::vector<uint32_t>{topic});
    }
}

TEST(types_editor, edits_become_the_converters_changes_after_ok_and_nothing_after_cancel)
{
    const auto none = [](ravelin_converter&) {};
    // Each case runs in a fresh fixture, so no case sees another's changes.
    const edit_case cases[] = {
        {"untouched", none, [](editor&) {}, true, "table items", ""},
        {"table renamed", none, [](editor& d) { d.table_name->setText("goods"); }, true, "table goods", ""},
        {"text to a decimal with a default", none,
         [](editor& d) {
             select(d, 1);
             choose_type(d, "DECIMAL");
             d.precision->setText("10");
             d.scale->setText("2");
             d.default_value->setText("0");
             select(d, 0);
         },
         true, "table items; amount->amount DECIMAL(10,2) = 0 1", ""},
        {"box cleared, then the row left", none,
         [](editor& d) {
             // Unchecking and then leaving the row deletes the field (status 2) with its source
             // name and type.
             row(d, 0)->setCheckState(0, Qt::Unchecked);
             select(d, 1);
         },
         true, "table items; name->name VARCHAR(255) 2", ""},
        {"renamed, cleared and checked again", none,
         [](editor& d) {
             // A rename survives unchecking and checking again, leaving status 1.
             d.name->setText("who");
             row(d, 0)->setCheckState(0, Qt::Unchecked);
             row(d, 0)->setCheckState(0, Qt::Checked);
             select(d, 1);
         },
         true, "table items; name->who VARCHAR(255) 1", ""},
        {"cleared and checked again", none,
         [](editor& d) {
             // Checked again with no other edit, the field carries no change; only the table line
             // remains.
             row(d, 0)->setCheckState(0, Qt::Unchecked);
             row(d, 0)->setCheckState(0, Qt::Checked);
             select(d, 1);
         },
         true, "table items", ""},
        {"a box cleared on a row not shown", none,
         [](editor& d) {
             // Row 2's box takes effect at OK without row 2 ever being selected, and accept
             // commits row 0's rename.
             d.name->setText("who");
             row(d, 2)->setCheckState(0, Qt::Unchecked);
         },
         true, "table items; name->who VARCHAR(255) 1; note->note VARCHAR(255) 2", ""},
        {"an empty length", none, [](editor& d) { d.length->setText(""); }, true, "none",
         "The length must be a whole number of at least 1."},
        {"a zero length", none, [](editor& d) { d.length->setText("0"); }, true, "none",
         "The length must be a whole number of at least 1."},
        {"scale above precision", none,
         [](editor& d) {
             // Precision 2 with scale 3 is refused, like the length cases, with a message and no
             // change.
             choose_type(d, "DECIMAL");
             d.precision->setText("2");
             d.scale->setText("3");
         },
         true, "none", "The precision must be at least the scale."},
        {"an empty column name", none, [](editor& d) { d.name->setText(""); }, true, "none",
         "Name cannot be empty. Try again."},
        // Names compared as the run keeps a table's columns apart: in any
        // case, with accents, the Turkish dotless i as I.
        {"a name another column has, in another case", none, [](editor& d) { d.name->setText("NOTE"); }, true,
         "none",
         "The column name 'NOTE' is taken: the column note of this table is written under it. Two columns cannot "
         "have one name; give this one another name."},
        {"a name another column was given", [](ravelin_converter& c) {
             // A change made before the dialog opens: note is already written as ID2.
             sql_field_type text;
             text.type = L"VARCHAR";
             text.length = 255;
             c.get_table_mutator2(L"items", L"items")->update_field(L"note", L"ID2", text)->status =
                 udb_mutators::changed;
         },
         [](editor& d) {
             select(d, 1);
             // The typed name is refused as taken by note, as the expected message shows.
             d.name->setText(QString::fromUtf8("\xC4\xB1" "d2"));
             select(d, 0);
             // The refused row stays selected; Cancel then leaves only the earlier change.
             EXPECT_EQ(d.list->currentItem(), row(d, 1));
         },
         false, "table items; note->ID2 VARCHAR(255) 1",
         "The column name '\xC4\xB1" "d2' is taken: the column note of this table is written under it. Two "
         "columns cannot have one name; give this one another name."},
        {"the name of a column left out is free", none,
         [](editor& d) {
             // A column left out takes no name, so another column may use its name.
             row(d, 2)->setCheckState(0, Qt::Unchecked);
             d.name->setText("N\xC3\xB6te");
         },
         true, "table items; name->N\xC3\xB6te VARCHAR(255) 1; note->note VARCHAR(255) 2", ""},
        {"an empty table name", none, [](editor& d) { d.table_name->setText(""); }, true, "none",
         "Name cannot be empty. Try again."},
        {"cancel", none,
         [](editor& d) {
             // Edits made and the row left, yet Cancel leaves the converter without any change.
             d.table_name->setText("goods");
             d.name->setText("who");
             select(d, 1);
         },
         false, "none", ""},
        {"earlier changes shown and kept", earlier_changes,
         [](editor& d) {
             // The earlier changes fill the fields as the dialog opens: table goods, name who,
             // length 40.
             EXPECT_EQ(d.table_name->text().toStdString(), "goods");
             EXPECT_EQ(d.name->text().toStdString(), "who");
             EXPECT_EQ(d.length->text().toStdString(), "40");
             EXPECT_EQ(row(d, 2)->checkState(0), Qt::Unchecked);
             EXPECT_EQ(row(d, 1)->checkState(0), Qt::Checked);
         },
         true, "table goods; name->who VARCHAR(40) 1; note->note VARCHAR(40) 2", ""},
        {"an earlier change set back to the source", earlier_changes,
         [](editor& d) {
             // Returning name and length to the source drops the field's change; the table rename
             // and the note deletion stay.
             d.name->setText("name");
             d.length->setText("255");
             select(d, 1);
         },
         true, "table goods; note->note VARCHAR(40) 2", ""},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        editor_fixture f;
        c.before(f.converter);
        std::unique_ptr<editor> d = f.open();
        c.edit(*d);
        // accept runs the checks and can refuse; reject takes nothing.
        c.ok ? d->accept() : d->reject();
        EXPECT_EQ(f.changes(), c.changes);
        // An empty expected text means no message at all.
        EXPECT_EQ(f.told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        // A shown message means OK was refused, so the dialog reports Rejected as it does after
        // Cancel.
        EXPECT_EQ(d->result(), *c.told || !c.ok ? QDialog::Rejected : QDialog::Accepted);
    }
}

TEST(types_editor, a_refused_row_keeps_the_selection_and_boxes_show_only_this_rows_sizes)
{
    editor_fixture f;
    std::unique_ptr<editor> d = f.open();
    EXPECT_EQ(d->list->topLevelItemCount(), 3);
    EXPECT_EQ(row(*d, 0)->text(1).toStdString(), "name");  // schema order
    EXPECT_EQ(row(*d, 0)->text(2).toStdString(), "(from the data)");
    // An empty length makes leaving row 0 fail: the selection stays and one message is given.
    d->length->setText("");
    select(*d, 2);
    EXPECT_EQ(d->list->currentItem(), row(*d, 0));
    EXPECT_EQ(f.told.size(), 1u);
    d->length->setText("8");

    // A decimal keeps no length: coming back its length box is empty, not
    // the last row's, and a length given later must be typed.
    select(*d, 1);
    // With a valid length the move is allowed.
    EXPECT_EQ(d->list->currentItem(), row(*d, 1));
    choose_type(*d, "DECIMAL");
    // DECIMAL hides the length box and shows precision and scale.
    EXPECT_TRUE(d->length->isHidden());
    EXPECT_FALSE(d->precision->isHidden());
    d->precision->setText("6");
    d->scale->setText("1");
    select(*d, 0);
    EXPECT_EQ(d->length->text().toStdString(), "8");
    select(*d, 1);
    // Row 1 keeps no length, so the box is empty rather than showing row 0's 8.
    EXPECT_EQ(d->length->text().toStdString(), "");
    choose_type(*d, "VARCHAR");
    // VARCHAR needs a length, so OK with the empty box is refused.
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    d->length->setText("12");
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The 8 typed for row 0 differs from the source, so name counts as changed too.
    EXPECT_EQ(f.changes(), "table items; amount->amount VARCHAR(12) 1; name->name VARCHAR(8) 1");
}

TEST(types_editor, the_lists_are_read_once_and_a_missing_one_shows_no_dialog)
{
    for (const char* missing : {"sql.map", "sql.typ"}) {
        editor_fixture f;
        // With one list gone, opening throws at level 1 and shows no dialog.
        std::filesystem::remove(f.dir.file(missing));
        try {
            f.open();
            // Reached only if open did not throw.
            ADD_FAILURE() << missing;
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.get_level(), 1);
            EXPECT_EQ(std::string(e.what()), std::string("Cannot find ") + missing +
                                                  ". Custom type mapping is not available.");
        }
        // Tried again, then kept for the process.
        std::filesystem::copy_file(std::string(RVL_TYPES) + "/" + missing, f.dir.file(missing));
        // A failed read is not remembered: with the file back, the lists load.
        EXPECT_NO_THROW(f.open());
        std::filesystem::remove(f.dir.file(missing));
        // Once loaded they are kept, so removing the file again changes nothing.
        EXPECT_NO_THROW(f.open());
    }

    // A type no key names is still offered; a size list without SCALE shows
    // no precision either.
    editor_fixture f(false);
    test_dir::write(f.dir.file("sql.map"), "DECIMAL:\n- DECIMAL\n");
    test_dir::write(f.dir.file("sql.typ"), "DECIMAL:\n- precision\nVARCHAR:\n- length\n");
    std::unique_ptr<editor> d = f.open();
    // Only VARCHAR is offered, a type no key of this sql.map names.
    ASSERT_EQ(d->type->count(), 1);
    EXPECT_EQ(d->type->currentText().toStdString(), "VARCHAR");
    EXPECT_FALSE(d->length->isHidden());
    d->type->addItem("DECIMAL");
    choose_type(*d, "DECIMAL");
    // DECIMAL's list has no SCALE, so neither precision nor scale is shown, and no length either.
    EXPECT_TRUE(d->length->isHidden());
    EXPECT_TRUE(d->precision->isHidden());
    EXPECT_TRUE(d->scale->isHidden());
}

TEST(types_editor, the_shipped_lists_offer_known_types_and_the_sizes_the_type_texts_take)
{
    editor_fixture f;
    map_list::load_maps({});
    const tk_yaml_map& offered = map_list::offered_types();
    std::set<std::wstring> names;
    // The names of type codes 0 to 27; each offered key must be one of them.
    for (uint32_t code = 0; code < 28; ++code)
        names.insert(sql_engine::get_mysql_type_name(static_cast<int>(code)));
    EXPECT_EQ(offered.size(), 28u);
    for (const auto& [key, items] : offered) {
        EXPECT_TRUE(names.count(key)) << QString::fromStdWString(key).toStdString();
        ASSERT_FALSE(items.empty());
        // Each key's list starts with the key itself, and every item is a key in turn.
        EXPECT_EQ(items.front(), key);
        for (const std::wstring& item : items)
            EXPECT_TRUE(offered.count(item)) << QString::fromStdWString(item).toStdString();
    }
    const tk_yaml_map& sizes = map_list::type_sizes();
    for (const std::wstring& name : names) {
        const auto listed = sizes.find(name);
        const std::vector<std::wstring> none;
        // Each item is a size's word, and may give the size a new column starts at.
        std::vector<std::wstring> words;
        for (const std::wstring& item : listed != sizes.end() ? listed->second : none)
            words.push_back(item.substr(0, item.find(L' ')));
        const bool length = std::find(words.begin(), words.end(), L"LENGTH") != words.end();
        const bool digits = std::find(words.begin(), words.end(), L"PRECISION") != words.end() &&
                            std::find(words.begin(), words.end(), L"SCALE") != words.end();
        // The sizes as the editor gives them: one it does not offer is 0,
        // which leaves the type as the server makes it (FLOAT, TIME).
        sql_native_type type{name, length ? 7u : 0u, digits ? 2u : 0u, digits ? 9u : 0u};
        const std::wstring text = get_sql_native_type1(type);
        EXPECT_EQ(text, name + (length ? L"(7)" : digits ? L"(9,2)" : L"")) << QString::fromStdWString(name).toStdString();
    }
    // Every kind of column the readers make is described as a key.
    for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_BSTR, VT_R8, VT_R4, VT_DATE, VT_BOOL, VT_CY, VT_I2, VT_I4, VT_I8, VT_UI1, VT_DECIMAL,
                       VARTYPE(VT_BLOB)}) {
        t_ftd column(20, L"c", vt, false, false, ole_variant(), vt == VT_DECIMAL ? 0x0C02 : 0, L"");
        column.precision = vt == VT_DECIMAL ? 12 : 0;
        sql_field_type described;
        // describe_field picks the type a reader's column is written as; it must be one the editor
        // offers.
        f.converter.describe_field(column, described);
        EXPECT_TRUE(offered.count(described.type)) << vt << " " << QString::fromStdWString(described.type).toStdString();
    }
}

TEST(types_editor, the_schema_is_read_from_the_csv_file_or_the_worksheet)
{
    editor_fixture f;
    udb_schema header = f.converter.get_schema(L"items");
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[1]->name, L"amount");
    // Without the header option the first line is data, so no column is named name.
    f.converter.x_fnames = false;
    udb_schema plain = f.converter.get_schema(L"items");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_NE(plain[0]->name, L"name");

    f.converter.set_src(QString::fromStdString(f.dir.file("gone.csv")).toStdWString());
    // A missing source file throws rather than giving an empty schema.
    EXPECT_THROW(f.converter.get_schema(L"items"), tk_exception);

    std::filesystem::copy_file(std::string(RVL_WORKBOOKS) + "/sheetjs.xlsx", f.dir.file("book.xlsx"));
    f.converter.from_xls = true;
    f.converter.x_fnames = true;
    f.converter.set_src(QString::fromStdString(f.dir.file("book.xlsx")).toStdWString());
    f.converter.worksheets = {{L"Data", L"Data$"}};
    // A sheet outside worksheets still gets its schema read, and the run's own list stays as it
    // was.
    EXPECT_FALSE(f.converter.get_schema(L"Other sheet").empty());
    EXPECT_EQ(f.converter.worksheets.size(), 1u);  // the run's choice untouched
    try {
        // A sheet not in the workbook throws at level 1 with a message naming it.
        f.converter.get_schema(L"Vanished");
        ADD_FAILURE();
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.get_level(), 1);
        EXPECT_NE(std::string(e.what()).find("The worksheet Vanished is no longer in the workbook"), std::string::npos);
    }
}

} // namespace
