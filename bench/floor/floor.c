/*
 * The start-up benchmark's floor: the least a WebKitGTK program can do to show
 * a page like the dashboard. A GTK 3 window of the program's size with one
 * web view that loads one static page (a title and four cards, no script) from
 * a custom scheme, and nothing else: no bridge, no page scripts, no database.
 * Started with --automation it lets WebKitWebDriver drive it, as the program
 * does, so bench/startup.mjs times both from process start to the first frame
 * painted with the cards in it by the same in-page signal.
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<style>"
    "body{margin:0;font-family:sans-serif;background:#f5f5f5;color:#363636}"
    "header{height:64px;background:#1976d2;color:#fff;display:flex;align-items:center;"
    "padding:0 24px;font-size:1.4rem}"
    "main{padding:24px}"
    ".cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:16px}"
    ".card{background:#fff;border-radius:8px;padding:20px;"
    "box-shadow:0 2px 2px #00000024,0 3px 1px -2px #0003,0 1px 5px #0000001f}"
    ".card p{margin:0 0 8px;color:#757575}.card .value{font-size:2rem}"
    "</style></head><body><header>Floor</header><main><h4>Dashboard</h4><div class=\"cards\">"
    "<div class=\"card\"><p>Invoices</p><div class=\"value\">12</div></div>"
    "<div class=\"card\"><p>Clients</p><div class=\"value\">4</div></div>"
    "<div class=\"card\"><p>Unpaid</p><div class=\"value\">3</div></div>"
    "<div class=\"card\"><p>Revenue</p><div class=\"value\">1 230,00 &euro;</div></div>"
    "</div></main></body></html>";

static WebKitWebView* view;

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
    webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
    g_object_unref(body);
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
    (void)session;
    (void)data;
    return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
    (void)context;
    (void)data;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "QuilloraFloor");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
    gboolean automation = FALSE;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--automation") == 0)
            automation = TRUE;
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", on_request, NULL, NULL);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "is-controlled-by-automation", automation, NULL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "floor://page/");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
