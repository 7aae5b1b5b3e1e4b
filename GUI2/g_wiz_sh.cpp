/*
 * Runs a wizard dialog with three parts: a white header (title, subtitle and picture), or a side
 * watermark when a page hides the header; a stack of pages; and Help, Back, Next, Finish and
 * Cancel buttons. Pages are added with add_page, and run shows the first page whose activate
 * agrees before entering the modal loop. Next and Back ask the current page for a target and hand
 * it to show_index, which walks one way until a page activates. A history of left indices lets
 * Back retrace the path taken. Static helpers show boxes and help pages on the window thread, keep
 * a mutex-guarded error list and end the run from any thread.
 */
#include "GUI2/g_wiz_sh.hpp"

#include "GUI2/g_guard.hpp"
#include "GUI2/g_images.hpp"
#include "GUI2/g_uiport.hpp"
#include "GUI2/g_wiz_pg.hpp"
#include "TK/tk_excep.hpp"
#include "TK/tk_log.hpp"
#include "TK/tk_utils.hpp"
#include "platform/files/pl_fname.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The wizard never gets smaller, whatever its pages take.
constexpr QSize smallest_size(640, 440);

// The file name handed to tk_mail_assertion, together with a number, when a check in this file
// fails.
constexpr const char wiz_sh_file[] = "g_wiz_sh";

// Every page fits at first, whichever pages the wizard has (a saved
// conversion shows only the last two).
constexpr QSize initial_size(800, 520);

// The watermark fills the height beside the page, as the window grows.
class watermark_panel : public QWidget {
public:
    explicit watermark_panel(QWidget* parent) : QWidget(parent)
    {
        // A fixed width with an expanding height lets the body row give the panel its full height,
        // which paintEvent then asks the image for.
        setFixedWidth(wizard_watermark_width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The pixmap is requested for the current height at every repaint, so a resize gets an
        // image of the new height.
        painter.drawPixmap(0, 0, wizard_watermark(height()));
    }
};

// A sunken horizontal line between the header, the body and the buttons; it is parented to the
// window, so Qt deletes it with the window.
QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Shows one box on the window thread; the answer of a question.
bool show_box(box_kind kind, const char* suffix, const std::wstring& text)
{
    // The answer stays false when the UI is closing, so a question asked then counts as declined.
    bool answer = false;
    if (ui_closing())
        return answer;
    on_window_thread([&] {
        // Checked again on the window thread, because closing may begin between the first check
        // and the moment the lambda runs.
        if (ui_closing())
            return;
        // The title names the program from the start; the window owns the
        // box once it is shown.
        wizard_shell* titled = wizard_shell::try_instance();
        // titled and shell can differ: before initialize_if has run, the instance still lends its
        // title to the caption, but the box gets no parent window.
        wizard_shell* shell = wizard_shell::is_initialized() ? titled : nullptr;
        const QString word = QString::fromLatin1(suffix);
        // For example, a title "Setup" with the suffix "Error" gives the caption "Setup Error";
        // with no instance the caption is just "Error".
        const QString caption =
            titled != nullptr ? QString::fromStdWString(titled->get_title()) + QLatin1Char(' ') + word : word;
        answer = ui().box(kind, shell, caption, ui_text(text), kind == box_kind::question);
    });
    return answer;
}

} // namespace

// The program's title may end in a blank; captions add their own.
wizard_shell::wizard_shell(const std::wstring& title_) : title(tk_wrtrim(title_))
{
    tk_logger::wlog(1, L"wizard_shell::ctor(%s)", title.c_str());
    build_layout();
    // Each tick goes to whichever page is current at that moment, so a page that leaves does not
    // keep receiving its own timer.
    connect(&timer, &QTimer::timeout, this, [this] {
        ui_guard([this] {
            if (wizard_page_base* page = current_page())
                page->on_timer();
        });
    });
}

wizard_shell::~wizard_shell()
{
    tk_logger::log(1, "wizard_shell::dtor");
    // Cleared first, so is_initialized reports false and show_box stops parenting boxes to this
    // window while it is torn down.
    initialized = false;
    // Stopped before the pages are detached, so no tick reaches a page that is leaving the stack.
    timer.stop();
    // The pages are not ours: they leave the stack before they are destroyed.
    for (wizard_page_base* page : pages)
        page->setParent(nullptr);
}

// Called once from the constructor. It builds the header row, a rule, the body of watermark and
// stack, a second rule and the button row; every widget has the shell or the header as its parent.
void wizard_shell::build_layout()
{
    header = new QWidget(this);
    // Auto-filling with a white Window colour paints the header white whatever the style's own
    // background is.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    header->setPalette(palette);
    header_title = new QLabel(header);
    QFont bold = header_title->font();
    bold.setBold(true);
    header_title->setFont(bold);
    header_subtitle = new QLabel(header);
    header_subtitle->setIndent(16);
    auto* header_picture = new QLabel(header);
    header_picture->setPixmap(wizard_header_image());
    auto* texts = new QVBoxLayout;
    texts->addWidget(header_title);
    texts->addWidget(header_subtitle);
    auto* header_row = new QHBoxLayout(header);
    header_row->addLayout(texts, 1);
    header_row->addWidget(header_picture);

    watermark = new watermark_panel(this);
    stack = new QStackedWidget(this);
    auto* body = new QHBoxLayout;
    body->addWidget(watermark);
    body->addWidget(stack, 1);

    help_button = new QPushButton(tr("&Help"), this);
    back_button = new QPushButton(tr("< &Back"), this);
    next_button = new QPushButton(tr("&Next >"), this);
    finish_button = new QPushButton(tr("Finish"), this);
    cancel_button = new QPushButton(tr("Cancel"), this);
    // No button becomes the default through focus, so the default is chosen only by set_buttons.
    for (QPushButton* b : {help_button, back_button, next_button, finish_button, cancel_button})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help_button);
    buttons->addStretch(1);
    buttons->addWidget(back_button);
    buttons->addWidget(next_button);
    buttons->addWidget(finish_button);
    buttons->addSpacing(8);
    buttons->addWidget(cancel_button);

    auto* layout = new QVBoxLayout(this);
    // Zero margins let the header and the rules reach the window's edges; only the bottom keeps 8
    // pixels under the buttons.
    layout->setContentsMargins(0, 0, 0, 8);
    header_rule = rule(this);
    layout->addWidget(header);
    layout->addWidget(header_rule);
    layout->addLayout(body, 1);
    layout->addWidget(rule(this));
    auto* button_margin = new QHBoxLayout;
    button_margin->setContentsMargins(8, 0, 8, 0);
    button_margin->addLayout(buttons);
    layout->addLayout(button_margin);

    connect(help_button, &QPushButton::clicked, this, [this] {
        ui_guard([this] {
            if (wizard_page_base* page = current_page())
                page->on_help();
        });
    });
    connect(back_button, &QPushButton::clicked, this, [this] { go_back(); });
    connect(next_button, &QPushButton::clicked, this, [this] { go_next(); });
    connect(finish_button, &QPushButton::clicked, this, [this] { go_finish(); });
    // Cancel goes through the overridden reject, the same path as Esc.
    connect(cancel_button, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumSize(smallest_size);
}

void wizard_shell::add_page(wizard_page_base& page)
{
    // Pages are kept in the order they are added, and indices, wiz_order steps and history all
    // refer to positions in pages. The stack becomes each page's parent until the destructor
    // detaches them.
    pages.push_back(&page);
    stack->addWidget(&page);
}

// Shows the first page, from index 0 forward, whose activate returns true; the result is false
// when none does.
bool wizard_shell::start() { return show_index(0, 1); }

// Returns Rejected when no page activates, the code given to end_program when it ended the shell
// during start, and otherwise the result of exec.
int wizard_shell::run()
{
    if (!start())
        return QDialog::Rejected;
    // Ended while the first page was being shown: no modal run.
    if (ended_with)
        return *ended_with;
    return exec();
}

wizard_page_base* wizard_shell::current_page() const
{
    // Null when current lies outside pages, so every caller checks the result before using it.
    return current >= 0 && current < static_cast<int>(pages.size()) ? pages[current] : nullptr;
}

int wizard_shell::index_of(uint32_t id) const
{
    const auto found =
        std::find_if(pages.begin(), pages.end(), [id](const wizard_page_base* p) { return p->get_id() == id; });
    // An id not among the pages fails an invariant and throws, rather than returning an index that
    // would end show_index's walk at once.
    if (found == pages.end())
        throw tk_mail_assertion(wiz_sh_file, 310);
    return static_cast<int>(found - pages.begin());
}

void wizard_shell::update_header(const wizard_page_base& page)
{
    // The header and the watermark never show together: a page without a header gets the watermark
    // column instead.
    const bool no_header = (page.get_flags() & psp_hideheader) != 0;
    header->setVisible(!no_header);
    header_rule->setVisible(!no_header);
    watermark->setVisible(no_header);
    header_title->setText(page.get_header_title());
    header_subtitle->setText(page.get_header_subtitle());
    help_button->setVisible((page.get_flags() & psp_hashelp) != 0);
    // Help and Cancel are enabled again at each change of page, so a page that disabled them
    // through enable_button does not pass that state to the next page.
    help_button->setEnabled(true);
    cancel_button->setEnabled(true);
    // The header comes and goes: no page is squeezed below what its rows
    // need, under a header or not.
    layout()->invalidate();
    // The layout is invalidated first so that its minimum reflects the visibility just changed.
    // For example, a layout needing 600x500 gives a minimum of 640x500.
    setMinimumSize(smallest_size.expandedTo(layout()->minimumSize()));
}

bool wizard_shell::show_index(int index, int step)
{
    // Walks from index by step and skips each page whose activate returns false; a step of 0 tries
    // only one page. For example, with pages A, B and C and A refusing, show_index(0, 1) leaves
    // current at 1 and returns true. When every page refuses, current stays at the last page tried
    // and the result is false.
    for (; index >= 0 && index < static_cast<int>(pages.size()); index += step) {
        wizard_page_base* page = pages[index];
        // current and the stack are set before activate, so the page can already call back into
        // the shell as the current page, for example through set_buttons.
        current = index;
        stack->setCurrentWidget(page);
        update_header(*page);
        bool shown = false;
        ui_guard([&] { shown = page->activate(); });
        if (shown || step == 0)
            return shown;
    }
    return false;
}

// Starts from the page with that id and moves forward past pages that refuse to activate; the
// result is not used.
void wizard_shell::set_current_page(uint32_t id) { show_index(index_of(id), 1); }

void wizard_shell::go_next()
{
    ui_guard([this] {
        wizard_page_base* page = current_page();
        if (page == nullptr)
            return;
        // on_next returns wiz_stay, wiz_order or a page id, and on_kill_active returning 0 keeps
        // the page from being left.
        const int target = page->on_next();
        if (target == wiz_stay || page->on_kill_active() == 0)
            return;
        const int from = current;
        // Example: from index 2, wiz_order tries 3 and then 4. If 4 activates, history gains 2; if
        // no page from the target onward activates, page 2 is shown again with step 0 and history
        // is unchanged.
        if (show_index(target == wiz_order ? current + 1 : index_of(static_cast<uint32_t>(target)), 1))
            history.push_back(from);
        else
            show_index(from, 0);
    });
}

void wizard_shell::go_back()
{
    ui_guard([this] {
        wizard_page_base* page = current_page();
        if (page == nullptr)
            return;
        const int target = page->on_back();
        if (target == wiz_stay || page->on_kill_active() == 0)
            return;
        // With wiz_order and an empty history, Back falls to the previous position.
        int index = current - 1;
        if (target != wiz_order) {
            index = index_of(static_cast<uint32_t>(target));
            // An explicit target cuts history at its last entry for that index. For example,
            // history [0, 2, 5] with a target at index 2 leaves [0]. A target not found in history
            // leaves history unchanged.
            const auto seen = std::find(history.rbegin(), history.rend(), index);
            if (seen != history.rend())
                history.erase(std::next(seen).base(), history.end());
        } else if (!history.empty()) {
            index = history.back();
            history.pop_back();
        }
        // The walk goes backward, so pages whose activate refuses are skipped toward the start.
        // From index 0 with no history, the index is -1 and nothing changes.
        show_index(index, -1);
    });
}

void wizard_shell::go_finish()
{
    ui_guard([this] {
        wizard_page_base* page = current_page();
        // on_finish returning 0 keeps the wizard open; with no current page, Finish simply
        // accepts.
        if (page == nullptr || page->on_finish() != 0)
            accept();
    });
}

// Reached by Cancel and also through QDialog's own reject paths, such as Esc and closing the
// window.
void wizard_shell::reject()
{
    // On the last page nothing is left to cancel: Esc closes as Finish does.
    if (!cancel_button->isEnabled() && finish_button->isVisible() && finish_button->isEnabled()) {
        go_finish();
        return;
    }
    // A disabled Cancel without a usable Finish makes Esc and closing do nothing.
    if (!cancel_button->isEnabled())
        return;
    ui_guard([this] {
        wizard_page_base* page = current_page();
        // on_cancel returning 0 keeps the wizard open.
        if (page == nullptr || page->on_cancel() != 0)
            QDialog::reject();
    });
}

void wizard_shell::keyPressEvent(QKeyEvent* event)
{
    // Every key but F1 goes to QDialog, so Esc and Enter keep their dialog behaviour; F1 asks the
    // page for help even while the Help button is hidden.
    if (event->key() != Qt::Key_F1) {
        QDialog::keyPressEvent(event);
        return;
    }
    ui_guard([this] {
        if (wizard_page_base* page = current_page())
            page->on_help();
    });
}

void wizard_shell::set_buttons(int set)
{
    // set is a bit mask: 1 enables Back, 2 enables Next, and 4 shows Finish in place of Next. For
    // example, 5 enables Back and hides Next behind a Finish button whose enabled state is not
    // changed here.
    back_button->setEnabled((set & 1) != 0);
    next_button->setEnabled((set & 2) != 0);
    finish_button->setVisible((set & 4) != 0);
    next_button->setVisible((set & 4) == 0);
    // Enter is Next, and Finish on the last page, wherever the focus is but
    // on a button of the page.
    ((set & 4) != 0 ? finish_button : next_button)->setDefault(true);
}

QPushButton* wizard_shell::button(wizard_button which) const
{
    // help, and any value not listed in the switch, returns the Help button.
    switch (which) {
    case wizard_button::back:
        return back_button;
    case wizard_button::next:
        return next_button;
    case wizard_button::finish:
        return finish_button;
    case wizard_button::cancel:
        return cancel_button;
    case wizard_button::help:
        break;
    }
    return help_button;
}

void wizard_shell::enable_button(wizard_button which, bool enable)
{
    QPushButton* b = button(which);
    tk_logger::log(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)));
    b->setEnabled(enable);
}

void wizard_shell::initialize_if()
{
    tk_logger::log(2, "wizard_shell::initialize_if");
    // Runs only once; later calls return at once.
    if (initialized)
        return;
    setWindowTitle(QString::fromStdWString(title));
    setWindowIcon(wizard_icon());
    adjustSize();
    // Sized to its content but at least initial_size: content of 700x480 gives 800x520, and
    // 900x480 gives 900x520.
    resize(size().expandedTo(initial_size));
    // Centred on the primary screen's available area when there is a primary screen; without one
    // the window keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // From here on, show_box parents its boxes to this window.
    initialized = true;
}

bool wizard_shell::is_initialized()
{
    tk_logger::log(1, "wizard_shell::is_initialized");
    // Static: false when there is no instance, or when initialize_if has not yet run on it.
    const wizard_shell* shell = try_instance();
    if (shell == nullptr) {
        tk_logger::log(1, "Before return false");
        return false;
    }
    tk_logger::log(1, "Singleton has been initialized");
    return shell->initialized;
}

// Narrow text is widened with the platform's file-name conversion and then takes the wide path.
void wizard_shell::error(const std::string& text) { error(platform::file_name_to_wide(text)); }

void wizard_shell::error(const std::wstring& text)
{
    tk_logger::wlog(1, L"wizard_shell::error(%s)", text.c_str());
    show_box(box_kind::error, "Error", text);
    tk_logger::wlog(3, L"%s", text.c_str());
}

void wizard_shell::message(const std::wstring& text)
{
    tk_logger::wlog(1, L"wizard_shell::message(%s)", text.c_str());
    show_box(box_kind::message, "Message", text);
    tk_logger::wlog(3, L"%s", text.c_str());
}

// False whenever show_box returns early because the UI is closing.
bool wizard_shell::question(const std::wstring& text) { return show_box(box_kind::question, "Question", text); }

std::wstring wizard_shell::help_folder()
{
    // The help pages are looked for in the folder ravelin.help beside the executable.
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/ravelin.help")).toStdWString();
}

namespace {

void open_help_page(const std::wstring& page)
{
    const QString path = QString::fromStdWString(wizard_shell::help_folder()) + QLatin1Char('/') +
                         QString::fromStdWString(page);
    // The existence check runs on the calling thread; a missing file shows an error box and
    // nothing is opened.
    if (!QFileInfo(path).isFile()) {
        wizard_shell::error(std::wstring(L"Help file does not exist. Reinstall the program."));
        return;
    }
    on_window_thread([&] {
        // The failure callback captures path by value, and the inner lambda refers to that copy,
        // not to this function's local.
        ui().open_help(path, [path] {
            ui_guard([&path] {
                wizard_shell::error(L"The help page " + path.toStdWString() + L" could not be opened.");
            });
        });
    });
}

} // namespace

void wizard_shell::display_help(uint32_t topic)
{
    tk_logger::log(1, "wizard_shell::display_help(%d)", static_cast<int>(topic));
    // Topic 12, for example, opens 12.html in the help folder.
    open_help_page(std::to_wstring(topic) + L".html");
}

void wizard_shell::display_help()
{
    tk_logger::log(1, "wizard_shell::display_help");
    open_help_page(L"index.html");
}

void wizard_shell::set_timer(uint32_t ms)
{
    on_window_thread([&] {
        // Starting the timer while it runs fails an invariant, so kill_timer must come between two
        // set_timer calls.
        if (timer.isActive())
            throw tk_mail_assertion(wiz_sh_file, 281);
        // The millisecond count is cast to int for QTimer.
        timer.start(static_cast<int>(ms));
    });
}

void wizard_shell::kill_timer()
{
    on_window_thread([&] { timer.stop(); });
}

void wizard_shell::add_error(const std::string& message)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    // Every call is counted, but only the first max_errors texts are kept. With a cap of 3, after
    // five calls get_errors holds the first three and error_total returns 5.
    ++errors_added;
    if (errors.size() < max_errors)
        errors.push_back(message);
}

std::vector<std::string> wizard_shell::get_errors() const
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    // The copy is made under the lock, so a reader on another thread never sees a list that is
    // half updated.
    return errors;
}

void wizard_shell::clear_errors()
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    errors.clear();
    // The count and the list are reset together, so error_total again matches the number of calls
    // since the last clear.
    errors_added = 0;
}

size_t wizard_shell::error_total() const
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    return errors_added;
}

void wizard_shell::end_program(int code)
{
    // Static, and does nothing when there is no instance.
    wizard_shell* shell = try_instance();
    if (shell == nullptr)
        return;
    // Set before the shell ends, so show_box stops putting up boxes from then on.
    set_ui_closing(true);
    // AutoConnection runs the lambda at once on the shell's thread and queues it from any other
    // thread. ended_with lets run return the code without entering exec when this happens during
    // start.
    QMetaObject::invokeMethod(
        shell,
        [shell, code] {
            shell->ended_with = code;
            shell->done(code);
        },
        Qt::AutoConnection);
}
