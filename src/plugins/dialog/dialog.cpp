/*
 * Serves the page's message, confirm, open and save commands. show answers either from a scripted
 * answers file, which it reads and logs at once, or by opening a modal GTK dialog on the plugin's
 * window and answering later. For a live dialog, the responder moves out of the invocation into
 * heap state that the dialog's response handler owns and frees. The handler answers through that
 * responder once the dialog closes. Picked paths from both routes go through pickedAnswer, which
 * refuses names that are not UTF-8, reports each path to onPicked, and shapes the answer as null,
 * one string or an array.
 */
#include "plugins/dialog/dialog.h"

#include "quillora/common/glib_handle.h"
#include "quillora/config.h"
#include "shell/args.h"
#include "shell/callback_guard.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace quillora::plugins {

extern const std::string_view kDialogScript;

namespace {

using nlohmann::json;

// The kind is optional; when it is absent, or is any text other than the two matched, the box is
// informational.
GtkMessageType messageType(const std::optional<std::string>& kind) {
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// The message is required, and the title defaults to the product name. A confirmation always gets
// the question icon and OK/Cancel buttons, whatever kind says.
void showMessage(shell::Invocation& inv, GtkWindow* parent, bool confirm) {
    const std::string message = shell::requireString(inv.args, "message", inv.command);
    const std::string title = shell::optionalString(inv.args, "title", inv.command)
                                  .value_or(std::string(config::kProductName));
    const auto kind = shell::optionalString(inv.args, "kind", inv.command);
    // The message goes through "%s", so a page's text containing % signs is shown as written
    // rather than read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : messageType(kind),
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The handler takes this responder over in a unique_ptr and deletes it on response.
    // inv.responder is left moved-from, which is why show answers later.
    auto* responder = new shell::Responder(std::move(inv.responder));
    // The handler is a capture-less function converted with unary +, so the confirm flag rides on
    // the dialog as object data. The destroy notify is null because the value is an integer packed
    // into a pointer.
    g_object_set_data_full(G_OBJECT(dialog), "quillora-confirm", GINT_TO_POINTER(confirm ? 1 : 0),
                           nullptr);
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            std::unique_ptr<shell::Responder> r(static_cast<shell::Responder*>(data));
            shell::guardCallback("the message box's answer", [&] {
                const bool isConfirm = g_object_get_data(G_OBJECT(d), "quillora-confirm");
                // A confirmation answers true only for OK; Cancel, closing the window, or any
                // other response gives false. A plain message answers null.
                r->answer(shell::Answer::json(isConfirm ? json(response == GTK_RESPONSE_OK)
                                                        : json(nullptr)));
            });
            // The dialog is destroyed once its answer is sent.
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        responder);
    gtk_widget_show(dialog);
}

// Each entry of options.filters becomes one filter with an optional name. An extension "*" matches
// everything; any other becomes "*.ext", plus an upper-case pattern when that spelling differs.
// For example, "pdf" gives "*.pdf" and "*.PDF". A missing or non-array filters value adds nothing,
// and non-string extensions are skipped.
void addFilters(GtkFileChooser* chooser, const json& options) {
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array())
        return;
    for (const auto& f : *filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        if (f.contains("name") && f["name"].is_string())
            gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
            for (const auto& ext : f["extensions"]) {
                if (!ext.is_string())
                    continue;
                std::string e = ext.get<std::string>();
                // The temporary string built by "*." + e lives until the end of the full
                // expression, so its c_str stays valid for the call.
                gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
                // Patterns are case-sensitive on Linux; admit the upper-case spelling too.
                std::string upper = e;
                for (auto& c : upper)
                    c = static_cast<char>(g_ascii_toupper(c));
                // For "*" or an all-digit extension the upper-case spelling is the same, so no
                // duplicate pattern is added.
                if (upper != e)
                    gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Holds everything the response handler needs after showChooser has returned; the handler owns it
// and deletes it.
struct ChooserState {
    shell::Responder responder;
    DialogPlugin::PickedPath onPicked;
    bool multiple = false;
};

// A missing or non-object options value counts as empty. multiple is ignored for save, and save
// wins over directory when both are set.
void showChooser(shell::Invocation& inv, GtkWindow* parent, bool save,
                 const DialogPlugin::PickedPath& onPicked) {
    json options = json::object();
    if (inv.args.contains("options") && inv.args["options"].is_object())
        options = inv.args["options"];
    const bool directory = options.value("directory", false);
    const bool multiple = !save && options.value("multiple", false);
    const std::string title = options.value("title", std::string(config::kProductName));
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                               save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // Saving over an existing file needs the user's confirmation in the chooser.
    if (save)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    addFilters(chooser, options);
    // An existing folder becomes the starting folder. For save, any other path is split: its
    // folder is used if it exists, and its name is prefilled. For example, "/home/ann/report.pdf"
    // starts in /home/ann with the name report.pdf. For open, the path is preselected as given.
    if (auto dp = options.find("defaultPath"); dp != options.end() && dp->is_string()) {
        std::string path = dp->get<std::string>();
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
        } else if (save) {
            const GCharPtr base(g_path_get_basename(path.c_str()));
            const GCharPtr dir(g_path_get_dirname(path.c_str()));
            if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR))
                gtk_file_chooser_set_current_folder(chooser, dir.get());
            gtk_file_chooser_set_current_name(chooser, base.get());
        } else {
            gtk_file_chooser_set_filename(chooser, path.c_str());
        }
    }
    // onPicked is copied into the state because the handler runs after this call, and the caller's
    // reference may be gone by then.
    auto* state = new ChooserState{std::move(inv.responder), onPicked, multiple};
    g_signal_connect(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            std::unique_ptr<ChooserState> s(static_cast<ChooserState*>(data));
            shell::guardCallback("the file chooser's answer", [&] {
                std::vector<std::string> paths;
                // Any response other than accept leaves paths empty, which pickedAnswer answers
                // with null.
                if (response == GTK_RESPONSE_ACCEPT) {
                    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                    for (GSList* f = files; f; f = f->next)
                        paths.emplace_back(static_cast<char*>(f->data));
                    // The names are copied into std::string first, so the list and its strings can
                    // be freed here.
                    g_slist_free_full(files, g_free);
                }
                s->responder.answer(pickedAnswer(s->onPicked, paths, s->multiple));
            });
            // This drops the reference returned by gtk_file_chooser_native_new.
            g_object_unref(d);
        }),
        state);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Takes the first line of the answers file and writes the rest back; nullopt
// when the file is missing or empty.
std::optional<std::string> takeAnswer(const std::filesystem::path& file) {
    // A missing file gives nullopt. A first line that is empty gives an empty string, not nullopt.
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    if (text.empty())
        return std::nullopt;
    // For example, "a\nb\n" returns "a" and leaves "b\n" in the file. Text with no line break is
    // returned whole, and the file is emptied.
    const auto end = text.find('\n');
    std::string first = text.substr(0, end);
    std::ofstream(file, std::ios::trunc) << (end == std::string::npos ? "" : text.substr(end + 1));
    return first;
}

// One line per dialog: a page's text could otherwise end the line and forge the
// next ones, so backslashes and line breaks are written as escapes.
void record(const std::filesystem::path& file, const std::string& line) {
    std::string escaped;
    escaped.reserve(line.size());
    for (char c : line) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    // The log goes to a separate file named after the answers file with ".log" added, so logging
    // never adds answers to be taken.
    std::ofstream(file.string() + ".log", std::ios::app) << escaped << '\n';
}

} // namespace

// Scripted answers apply only when automation is on and the variable names a non-empty path.
std::optional<std::filesystem::path> scriptedAnswersFile(bool automation) {
    const char* value = std::getenv(kDialogAnswersVariable);
    if (!automation || value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

// A message is logged and answered null without using a line. A confirm uses one line and answers
// true only for exactly "yes"; a missing file or no line left gives false. Choosers use one line
// as a single path, and no line or an empty one answers null. Only open with options.multiple set
// answers an array.
shell::CommandResult DialogPlugin::answerScripted(shell::Invocation& inv,
                                                  const std::string& kind) const {
    if (kind == "message" || kind == "confirm") {
        const std::string message = shell::requireString(inv.args, "message", inv.command);
        record(*m_answers, kind + ": " + message);
        if (kind == "message")
            return shell::Answer::json(nullptr);
        return shell::Answer::json(takeAnswer(*m_answers) == "yes");
    }
    const auto answer = takeAnswer(*m_answers).value_or("");
    record(*m_answers, kind + ": " + answer);
    std::vector<std::string> paths;
    if (!answer.empty())
        paths.push_back(answer);
    const bool multiple = kind == "open" && inv.args.contains("options") &&
                          inv.args["options"].is_object() &&
                          inv.args["options"].value("multiple", false);
    return pickedAnswer(m_onPicked, paths, multiple);
}

shell::CommandResult pickedAnswer(const DialogPlugin::PickedPath& onPicked,
                                  const std::vector<std::string>& paths, bool multiple) {
    // File names are bytes; the page gets them as JSON strings, which must be
    // UTF-8. A path the page could not send back unchanged is of no use to it,
    // so such a pick is refused, by its name as the desktop shows it.
    for (const auto& path : paths) {
        // Every path is checked before any is reported, so a refused pick reaches onPicked with
        // none of its paths.
        if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
            // The refusal names the file as the desktop would display it, because the raw bytes
            // cannot go into UTF-8 text.
            const GCharPtr shown(g_filename_display_name(path.c_str()));
            return Error{std::string("Cannot use the file ") + shown.get() +
                         ": its name is not valid UTF-8. Rename it and choose it again."};
        }
    }
    // Nothing picked means a null answer, and onPicked is not called.
    if (paths.empty())
        return shell::Answer::json(nullptr);
    for (const auto& path : paths) {
        if (onPicked)
            onPicked(path);
    }
    // With multiple set the answer is an array even for a single path; otherwise it is the first
    // path.
    return shell::Answer::json(multiple ? json(paths) : json(paths.front()));
}

std::string DialogPlugin::initScript() const {
    return std::string(kDialogScript);
}

shell::CommandResult DialogPlugin::show(shell::Invocation& inv, const std::string& kind) const {
    // Scripted answers come first and need no window.
    if (m_answers)
        return answerScripted(inv, kind);
    GtkWindow* parent = m_window ? m_window->gtkWindow() : nullptr;
    // Without a window the error is answered at once, and the responder stays in the invocation.
    if (parent == nullptr)
        return Error{"There is no window to show the dialog in"};
    // The dialog takes the responder and answers once it closes.
    if (kind == "message" || kind == "confirm")
        showMessage(inv, parent, kind == "confirm");
    else
        showChooser(inv, parent, kind == "save", m_onPicked);
    // The answer comes from the dialog's response handler.
    return shell::Answer::later();
}

shell::CommandTable DialogPlugin::commands() {
    // Each command's lambda keeps its kind by value and holds this, so the table can be used only
    // while the plugin exists.
    auto dialog = [this](std::string kind) {
        return [this, kind](shell::Invocation& inv) { return show(inv, kind); };
    };
    // All four run on the main thread, where the GTK dialogs are created and their signals
    // delivered.
    return {
        {"message", dialog("message"), shell::RunsOn::Main},
        {"confirm", dialog("confirm"), shell::RunsOn::Main},
        {"open", dialog("open"), shell::RunsOn::Main},
        {"save", dialog("save"), shell::RunsOn::Main},
    };
}

} // namespace quillora::plugins
