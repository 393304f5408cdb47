/*
 * Decides how a request that ended in an exception is answered, and renders the detailed page used
 * in development mode. guard_request checks its cases in a fixed order: the abort marker, the
 * recover setting, an error-table code, and finally the logged crash with its stack.
 * render_dev_error_page lays out the failure, request line, client and stack, escaping each value.
 */
#include "rookery/errors/request_guard.hpp"

#include "rookery/config/settings.hpp"
#include "rookery/context/client_address.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/version.hpp"

namespace rookery::errors {

void guard_request(context::Context& ctx, const std::exception_ptr& failure,
                   const ErrorAnswers& answers) {
    // Compared by identity before anything else, so stop_run ends the request without logging or
    // writing even when recovery is off.
    if (failure == abort_marker()) return;
    const config::Settings& settings = config::settings();
    if (!settings.RecoverPanic) std::rethrow_exception(failure);

    const std::string text = failure_text(failure);
    // The failure's text doubles as a table key: a handler throwing an exception whose message is
    // "404" gets the 404 page instead of a crash report.
    if (settings.EnableErrorsShow && answers.find(text) != nullptr) {
        answers.answer(text, ctx);
        return;
    }

    StackListing stack;
    // A Failure keeps the stack of its throw site; any other exception type falls to the
    // catch-all.
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& raised) {
        stack = raised.stack();
    } catch (...) {
        // A failure from outside the framework carries no stack of its own: show the
        // calls that lead to this guard.
        stack = capture_stack(1);
    }

    log::critical("the request url is ", ctx.request().path);
    log::critical("Handler crashed with error", text);
    for (const std::string& line : stack) log::critical(line);

    // A status the handler set before the throw is kept, e.g. 503 stays 503; 0 means none was set
    // and gives 500.
    ctx.writer().write_header(ctx.output_status != 0 ? ctx.output_status : 500);
    // The detailed page needs both the dev run mode and EnableErrorsRender; otherwise the status
    // goes out with no body.
    if (settings.is_dev() && settings.EnableErrorsRender) {
        const http::Request& req = ctx.request();
        ctx.writer().write(render_dev_error_page(settings.AppName, text, req.method, req.target,
                                                 context::client_address(req), stack));
    }
}

std::string render_dev_error_page(std::string_view app_name, std::string_view failure,
                                  std::string_view method, std::string_view target,
                                  std::string_view client, const StackListing& stack) {
    // Each stack entry ends with a newline, so the pre element shows one frame per line.
    std::string listing;
    for (const std::string& line : stack) {
        listing += line;
        listing += '\n';
    }
    std::string page = R"(<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" />
<title>rookery application error</title>
<style>
html, body, body * {padding: 0; margin: 0;}
#header {background:#ffd; border-bottom:solid 2px #A31515; padding: 20px 10px;}
#header h2 {}
#footer {border-top:solid 1px #aaa; padding: 5px 10px; font-size: 12px; color:green;}
#content {padding: 5px;}
#content .stack b {font-size: 13px; color: red;}
#content .stack pre {padding-left: 10px;}
table {}
td.t {text-align: right; padding-right: 5px; color: #888;}
</style>
</head>
<body>
<div id="header">
<h2>)";
    page += tmpl::html_escape(app_name);
    page += ':';
    page += tmpl::html_escape(failure);
    page += R"(</h2>
</div>
<div id="content">
<table>
<tr>
<td class="t">Request Method: </td><td>)";
    page += tmpl::html_escape(method);
    page += R"(</td>
</tr>
<tr>
<td class="t">Request URL: </td><td>)";
    page += tmpl::html_escape(target);
    page += R"(</td>
</tr>
<tr>
<td class="t">RemoteAddr: </td><td>)";
    page += tmpl::html_escape(client);
    page += R"(</td>
</tr>
</table>
<div class="stack">
<b>Stack</b>
<pre>)";
    page += tmpl::html_escape(listing);
    page += R"(</pre>
</div>
</div>
<div id="footer">
<p>rookery )";
    page += version;
    page += R"( (rookery framework)</p>
<p>built with g++ )";
    page += tmpl::html_escape(__VERSION__);
    page += R"(</p>
</div>
</body>
</html>
)";
    return page;
}

}  // namespace rookery::errors
