// GTK 3 + WebKitGTK 4.1 backend of the application: the window "main" and its
// callbacks (keys, navigation policy, downloads, a crashed web process,
// WebDriver automation) and the page scripts. The quillora:// scheme, assets
// and bridge calls, is scheme.wkg.cpp's.
#include "shell/app.h"

#include "platform/folders.h"
#include "quillora/common/glib_handle.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/callback_guard.h"
#include "shell/downloads.h"
#include "shell/page_scripts.h"
#include "shell/scheme.h"
#include "shell/window_icon.h"
#include "shell/worker_pool.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace quillora::shell {

namespace {

// Runs background work on a WorkerPool constructed with 4, and hands main-thread work to GLib's
// default main context.
class GlibExecutor final : public Executor {
public:
    void runInBackground(std::function<void()> work) override { m_pool.submit(std::move(work)); }

    void postToMain(std::function<void()> work) override {
        // The job goes to the heap because GLib passes only a gpointer. The destroy notify deletes
        // it after the source has finished with it. With a null context,
        // g_main_context_invoke_full runs the job at once when the calling thread owns the default
        // context; otherwise it queues the job as a source.
        auto* job = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                guardCallback("a job on the main loop",
                              [&] { (*static_cast<std::function<void()>*>(data))(); });
                // Returning G_SOURCE_REMOVE makes the job run once.
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

private:
    WorkerPool m_pool{4};
};

} // namespace

// The window handle is shared by AppBuilder::window() (plugins such as the window plugin hold it)
// and Application. Both pointers are null before createWindow() and again after the window is
// destroyed. In those states setPageLanguage() does nothing.
class AppBuilder::MainWindow final : public WindowHandle {
public:
    GtkWindow* gtkWindow() const override { return m_window; }
    void setPageLanguage(const std::string& tag) const override {
        if (m_window == nullptr || m_webContext == nullptr)
            return;
        // The preferred-languages call takes a null-terminated array of tags, so a single tag
        // becomes the whole list.
        const char* languages[] = {tag.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(m_webContext, languages);
    }
    // Called with the real window and context in createWindow(), and with two nulls from the
    // window's "destroy" handler.
    void set(GtkWindow* window, WebKitWebContext* webContext) {
        m_window = window;
        m_webContext = webContext;
    }

private:
    // Neither pointer is owned here: GTK owns the toplevel, and Application's m_webContext owns
    // the context.
    GtkWindow* m_window = nullptr;
    WebKitWebContext* m_webContext = nullptr;
};

namespace {

// Owns everything for one run. The constructor moves the plugins and handler into the bridge and
// builds the page scripts and their hashes. run() creates the window, initialises the plugins and
// blocks in gtk_main() until the window is destroyed.
class Application {
public:
    Application(config::Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                CommandHandler handler, std::shared_ptr<AppBuilder::MainWindow> mainWindow,
                const RunOptions& options)
        : m_context(std::move(context)), m_options(options), m_mainWindow(std::move(mainWindow)),
          m_bridge(std::string(config::kOrigin), m_context.grantedCommands) {
        // m_bridge is built from m_context.grantedCommands. That works only because m_context is
        // declared, and so initialised, before m_bridge.
        for (auto& p : plugins)
            m_bridge.addPlugin(std::move(p));
        m_bridge.setCommandHandler(std::move(handler));

        // Two page scripts: the bridge, then the plugins' scripts together.
        m_scripts.emplace_back(bridgeScript());
        // Every plugin's initScript() is concatenated into one script. Example: two plugins with
        // scripts A and B give the second script "AB". When every plugin's script is empty, an
        // empty script is still injected and hashed.
        std::string pluginScripts;
        for (const auto& p : m_bridge.plugins())
            pluginScripts += p->initScript();
        m_scripts.push_back(pluginScripts);
        // One hash per injected script goes to the AssetServer, which appends these hashes to the
        // script-src directive of each HTML page's Content-Security-Policy.
        std::vector<std::string> hashes;
        for (const auto& s : m_scripts)
            hashes.push_back(scriptHash(s));
        m_assets = std::make_unique<AssetServer>(m_context, std::move(hashes));
        m_scheme = std::make_unique<SchemeHandler>(m_bridge, *m_assets, m_executor);
    }

    int run() {
        // The executor is set before the window exists, so the scheme handler and the bridge have
        // it before the first request.
        m_bridge.setExecutor(&m_executor);
        createWindow();
        // While the web view starts its processes and loads the page; no command
        // can arrive before the main loop runs.
        for (auto& p : m_bridge.plugins())
            p->initialise(m_context);
        // Blocks until the "destroy" handler calls gtk_main_quit(). The bridge is shut down only
        // after the loop ends, and the exit code is always 0.
        gtk_main();
        m_bridge.shutdown();
        return 0;
    }

private:
    void createWindow() {
        const auto& w = m_context.window;
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
        gtk_window_set_role(GTK_WINDOW(window), w.label.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
        // Only the minimum size is applied, because GDK_HINT_MIN_SIZE is the only flag passed. The
        // zeroed fields are ignored.
        GdkGeometry hints{};
        hints.min_width = w.minWidth;
        hints.min_height = w.minHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        // Clears the shared handle before quitting, so a plugin that calls setPageLanguage() after
        // the close does nothing. Capturing `this` holds up because run() returns only after
        // gtk_main() ends.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             static_cast<Application*>(self)->m_mainWindow->set(nullptr, nullptr);
                             gtk_main_quit();
                         }),
                         this);
        g_signal_connect(window, "key-press-event", G_CALLBACK(&Application::onKeyPress), nullptr);

        // The website data folders are the user's alone (created 0700); without
        // them the data lives for this run only.
        auto folders = platform::ensureWebViewFolders(platform::FolderSources::fromSystem());
        if (!folders)
            std::cerr << "warning: " << folders.error().message
                      << "; the web view keeps its data for this run only\n";
        // Persistent data lives under the data and cache folders; otherwise an ephemeral manager
        // keeps everything in memory. The context holds its own reference, and `data` drops this
        // function's reference when it goes out of scope.
        GPtr<WebKitWebsiteDataManager> data(
            folders ? webkit_website_data_manager_new(
                          "base-data-directory", folders.value().data.c_str(),
                          "base-cache-directory", folders.value().cache.c_str(), nullptr)
                    : webkit_website_data_manager_new_ephemeral());
        m_webContext.reset(webkit_web_context_new_with_website_data_manager(data.get()));
        WebKitWebContext* ctx = m_webContext.get();
        // Publishes the real window to the shared handle before the plugins' initialise() runs in
        // run().
        m_mainWindow->set(GTK_WINDOW(window), ctx);
        m_scheme->registerOn(ctx);
        g_signal_connect(ctx, "download-started", G_CALLBACK(&Application::onDownloadStarted),
                         this);
        // Automation is allowed, and the session hooked, only when RunOptions::automation is set.
        if (m_options.automation) {
            webkit_web_context_set_automation_allowed(ctx, TRUE);
            g_signal_connect(ctx, "automation-started",
                             G_CALLBACK(&Application::onAutomationStarted), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // Each script is injected into the top frame at document start, in order, so the bridge
        // script is defined before the plugins' script and the page's own scripts. The content
        // manager keeps its own reference, so the local one is dropped right away.
        for (const auto& script : m_scripts) {
            WebKitUserScript* us = webkit_user_script_new(
                script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, us);
            webkit_user_script_unref(us);
        }

        // The context, content manager and automation flag are passed as construction properties
        // of the view. The content manager's extra reference is dropped once the view holds it.
        GtkWidget* view = GTK_WIDGET(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content,
            "is-controlled-by-automation", m_options.automation ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        m_view = WEBKIT_WEB_VIEW(view);
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        // Developer tools are off, and scripts cannot open windows on their own.
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // Two handlers share "decide-policy" and run in the order connected. onDecideDownload acts
        // only on responses and onDecidePolicy only on navigations. A handler returning TRUE ends
        // the decision for that emission.
        g_signal_connect(view, "decide-policy", G_CALLBACK(&Application::onDecideDownload),
                         nullptr);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&Application::onDecidePolicy), this);
        // Only WEBKIT_LOAD_COMMITTED is forwarded, so each plugin hears once per page that starts,
        // including the reload after a crashed web process.
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event != WEBKIT_LOAD_COMMITTED)
                                 return;
                             guardCallback("a new page's start", [&] {
                                 for (auto& p : static_cast<Application*>(self)->m_bridge.plugins())
                                     p->onPageCommitted();
                             });
                         }),
                         this);
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(&Application::onWebProcessTerminated), this);
        // Returning no widget means a request for a new window or tab never gets a view.
        g_signal_connect(view, "create",
                         G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                        gpointer) -> GtkWidget* { return nullptr; }),
                         nullptr);
        gtk_container_add(GTK_CONTAINER(window), view);

        // The root page is loaded as the bare origin plus "/", which the asset server maps to
        // index.html. Example: firstPage "setup.html" loads the origin followed by "/setup.html".
        std::string first = std::string(config::kOrigin) + "/";
        if (w.firstPage != "index.html")
            first += w.firstPage;
        webkit_web_view_load_uri(m_view, first.c_str());
        setIcon(GTK_WINDOW(window));
        gtk_widget_show_all(window);
    }

    // An installed icon wins. Otherwise the embedded icon bytes are decoded, and the icon is set
    // only if both the write and the close succeed. Any failure leaves the window without an icon
    // from here.
    void setIcon(GtkWindow* window) {
        if (useInstalledIcon(window))
            return;
        if (m_context.windowIcon.empty())
            return;
        GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        if (gdk_pixbuf_loader_write(loader.get(), m_context.windowIcon.data(),
                                    m_context.windowIcon.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
        }
    }

    // Page zoom has no hotkeys in this window.
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
        // Returning TRUE stops the key reaching the web view. Example: Ctrl+= or Ctrl+keypad 0 is
        // swallowed, while Ctrl+S, or + without Ctrl, passes on. Ctrl with Shift still counts as
        // Ctrl.
        if ((event->state & GDK_CONTROL_MASK) == 0)
            return FALSE;
        switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_minus:
        case GDK_KEY_0:
        case GDK_KEY_KP_Add:
        case GDK_KEY_KP_Subtract:
        case GDK_KEY_KP_0:
            return TRUE;
        default:
            return FALSE;
        }
    }

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
        // If the decision code does not complete, FALSE leaves the decision to WebKit.
        return guardCallback("a navigation decision", FALSE,
                             [&] { return decideNavigation(view, decision, type, self); });
    }

    static gboolean decideNavigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // Response decisions are onDecideDownload's; any other type keeps WebKit's default.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A missing URI, or one g_uri_parse_scheme cannot parse, keeps the default decision.
        const GCharPtr scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
        if (!scheme)
            return FALSE;
        std::string_view s = scheme.get();
        // A file dropped on the window must never replace the page.
        if (s == "file") {
            // Ignored for both navigations and new-window requests.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A web site never replaces the page in this window (it could pose as
        // the program); like the other addresses of the link rule it opens in the
        // system's handler, here the browser.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (s == "mailto" || s == "tel" || s == "http" || s == "https")) {
            // The launch result is not checked: the page is kept either way. A new-window request
            // to these schemes returns FALSE here and then gets no view from the "create" handler.
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // A file the page made itself (a blob: or data: address) is saved, never shown
    // in place of the page: WebKit drops a download attribute it cannot use as a
    // file name (one holding a line break) and would navigate the window to the file.
    static gboolean onDecideDownload(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // Navigation types are left to onDecidePolicy, which runs after this handler.
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        return guardCallback("a response decision", FALSE, [&]() -> gboolean {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Only the window's own page load is turned into a download; subresources and frames
            // are untouched.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            const char* uri =
                webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            const GCharPtr scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
            if (!scheme ||
                (g_strcmp0(scheme.get(), "blob") != 0 && g_strcmp0(scheme.get(), "data") != 0))
                return FALSE;
            // The download goes through onDownloadStarted's signal handlers like any other.
            webkit_policy_decision_download(decision);
            return TRUE;
        });
    }

    // A crashed web process leaves the view blank for good; load the page anew
    // (WebKit starts a fresh web process for it).
    static void onWebProcessTerminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason, gpointer) {
        // A process ended through the API was ended on purpose and is not reloaded; any other
        // reason triggers a reload.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            return;
        webkit_web_view_reload(view);
    }

    // The web view's own downloads (the PDF viewer's, a link's) are written under a
    // hidden side name and take their name once whole (PendingDownload), as the
    // host's saves do.
    static constexpr const char* kPendingDownload = "quillora-pending-download";

    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
        // A PendingDownload is attached to the download with g_object_set_data_full, so the
        // download owns it. Whichever of "failed" or "finished" comes first steals it with
        // takePending(). If the download is destroyed with the data still attached, the destroy
        // notify deletes it.
        g_signal_connect(
            download, "decide-destination",
            G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) -> gboolean {
                // If the folder lookup, the URI conversion or the guarded code fails, `placed` is
                // false and the download is cancelled rather than written to WebKit's default
                // place.
                const bool placed = guardCallback("choosing a download's file", false, [&] {
                    const auto folder =
                        platform::pageDownloadsFolder(platform::FolderSources::fromSystem());
                    if (!folder) {
                        std::fprintf(stderr, "quillora: %s\n", folder.error().describe().c_str());
                        return false;
                    }
                    auto pending = std::make_unique<PendingDownload>(folder.value(),
                                                                     suggested ? suggested : "");
                    const GCharPtr uri(
                        g_filename_to_uri(pending->sideFile().c_str(), nullptr, nullptr));
                    // g_filename_to_uri gives null for a path it cannot convert, for instance a
                    // relative one.
                    if (!uri)
                        return false;
                    webkit_download_set_destination(d, uri.get());
                    g_object_set_data_full(
                        G_OBJECT(d), kPendingDownload, pending.release(),
                        [](gpointer p) { delete static_cast<PendingDownload*>(p); });
                    return true;
                });
                if (!placed)
                    webkit_download_cancel(d);
                // TRUE tells WebKit the destination is settled, whether it was set or the download
                // was cancelled.
                return TRUE;
            }),
            nullptr);
        // "failed" comes before "finished", which follows every download.
        g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                             guardCallback("a failed download", [&] {
                                 // Stealing the object here leaves nothing for the "finished"
                                 // signal that follows, so an abandoned file is never also
                                 // finished.
                                 std::unique_ptr<PendingDownload> pending(takePending(d));
                                 if (pending)
                                     pending->abandon();
                             });
                         }),
                         nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                             guardCallback("a finished download", [&] {
                                 std::unique_ptr<PendingDownload> pending(takePending(d));
                                 if (!pending)
                                     return;
                                 // Moves the side file to its real name; a failure is reported and
                                 // not retried.
                                 auto saved = pending->finish();
                                 if (!saved)
                                     std::cerr << "warning: " << saved.error().describe() << "\n";
                             });
                         }),
                         nullptr);
    }

    // g_object_steal_data detaches without running the destroy notify, so ownership passes to the
    // caller. It returns null when nothing was attached, as after a cancelled destination or a
    // second signal.
    static PendingDownload* takePending(WebKitDownload* download) {
        return static_cast<PendingDownload*>(
            g_object_steal_data(G_OBJECT(download), kPendingDownload));
    }

    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
        // Reports the product name and version 1.0.0 to the WebDriver session.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
        webkit_application_info_set_version(info, 1, 0, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The session gets the window's existing view, so WebDriver drives the main window rather
        // than a new one.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                             return static_cast<Application*>(app)->m_view;
                         }),
                         self);
    }

    // Declaration order matters: m_context must precede m_bridge, which reads it during
    // initialisation.
    config::Context m_context;
    RunOptions m_options;
    std::shared_ptr<AppBuilder::MainWindow> m_mainWindow;
    Bridge m_bridge;
    GlibExecutor m_executor;
    std::vector<std::string> m_scripts;
    std::unique_ptr<AssetServer> m_assets;
    std::unique_ptr<SchemeHandler> m_scheme;
    // Owns the context. m_view is not owned; the window's container holds the view.
    GPtr<WebKitWebContext> m_webContext;
    WebKitWebView* m_view = nullptr;
};

} // namespace

// The shared MainWindow exists from construction, so window() can be handed to plugins before
// run(). Its pointers stay null until run() opens the window.
AppBuilder::AppBuilder() : m_window(std::make_shared<MainWindow>()) {}

std::shared_ptr<const WindowHandle> AppBuilder::window() const {
    return m_window;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::invokeHandler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

int AppBuilder::run(config::Context context, const RunOptions& options) {
    // Without a display, GTK cannot initialise; the run ends with exit code 101 before anything
    // else is created.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "error while running the application: cannot open the display (is DISPLAY or "
                     "WAYLAND_DISPLAY set?)\n";
        return 101;
    }
    // The plugins and the handler are moved out, so after run() the builder holds neither; the
    // window handle is shared, not moved.
    Application app(std::move(context), std::move(m_plugins), std::move(m_handler), m_window,
                    options);
    return app.run();
}

} // namespace quillora::shell
