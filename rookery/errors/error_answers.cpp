/*
 * Keeps the table of error answers keyed by status code text and turns an entry into a complete
 * HTML answer. register_defaults merges the built-in pages without replacing entries already
 * present, so pages set earlier win, while set always replaces. answer looks a code up with
 * fallbacks, logs an access record with no start time, then writes the status and the page from
 * render_error_page. That page escapes the title but copies the HTML fragment unchanged.
 */
#include "rookery/errors/error_answers.hpp"

#include <charconv>

#include "rookery/version.hpp"
#include "rookery/errors/access_record.hpp"
#include "rookery/template/funcs.hpp"

namespace rookery::errors {
namespace {

// A built-in page as literal texts; code is both the table key and, once parsed, the status it
// answers with.
struct DefaultPage {
    const char* code;
    const char* title;
    const char* fragment;
};

constexpr DefaultPage default_pages[] = {
    {"401", "Unauthorized",
     "<br>The page you have requested can't be authorized.<br>Perhaps you are here because:<br><br><ul><br>The credentials you supplied are incorrect<br>There are errors in the website address</ul>"},
    {"402", "Payment Required",
     "<br>The page you have requested Payment Required.<br>Perhaps you are here because:<br><br><ul><br>The credentials you supplied are incorrect<br>There are errors in the website address</ul>"},
    {"403", "Forbidden",
     "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br><ul><br>Your address may be blocked<br>The site may be disabled<br>You need to log in</ul>"},
    {"404", "Not Found",
     "<br>The page you have requested has flown the coop.<br>Perhaps you are here because:<br><br><ul><br>The page has moved<br>The page no longer exists<br>You were looking for your puppy and got lost<br>You like 404 pages</ul>"},
    {"405", "Method Not Allowed",
     "<br>The method you have requested Not Allowed.<br>Perhaps you are here because:<br><br><ul><br>The method specified in the Request-Line is not allowed for the resource identified by the Request-URI<br>The response MUST include an Allow header containing a list of valid methods for the requested resource.</ul>"},
    {"500", "Internal Server Error",
     "<br>The page you have requested is down right now.<br><br><ul><br>Please try again later and report the error to the website administrator<br></ul>"},
    {"501", "Not Implemented",
     "<br>The page you have requested is Not Implemented.<br><br><ul><br>Please try again later and report the error to the website administrator<br></ul>"},
    {"502", "Bad Gateway",
     "<br>The page you have requested is down right now.<br><br><ul><br>The server, while acting as a gateway or proxy, received an invalid response from the upstream server it accessed in attempting to fulfill the request.<br>Please try again later and report the error to the website administrator<br></ul>"},
    {"503", "Service Unavailable",
     "<br>The page you have requested is unavailable.<br>Perhaps you are here because:<br><br><ul><br><br>The page is overloaded<br>Please try again later.</ul>"},
    {"504", "Gateway Timeout",
     "<br>The page you have requested is unavailable<br>Perhaps you are here because:<br><br><ul><br><br>The server, while acting as a gateway or proxy, did not receive a timely response from the upstream server specified by the URI.<br>Please try again later.</ul>"},
    {"417", "Expectation Failed",
     "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br><ul><br>expected XSRF not found</ul>"},
    {"422", "Unprocessable Entity",
     "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br><ul><br>'_xsrf' argument missing from POST</ul>"},
};

// Reads the leading decimal digits of a code text, so "404" gives 404; with no digits at the
// start, from_chars leaves status untouched and 0 comes back.
int parse_status(std::string_view code) {
    int status = 0;
    std::from_chars(code.data(), code.data() + code.size(), status);
    return status;
}

}  // namespace

void ErrorAnswers::register_defaults() {
    // The count check keeps any page already present, such as one put in by set before this call,
    // so a default never overwrites it.
    for (const DefaultPage& p : default_pages)
        if (!pages_.count(std::string_view(p.code)))
            pages_.emplace(p.code, ErrorPage{parse_status(p.code), p.title, p.fragment});
}

void ErrorAnswers::set(std::string_view code, ErrorPage page) {
    // Unlike register_defaults, this overwrites an existing page of the same code.
    pages_.insert_or_assign(std::string(code), std::move(page));
}

const ErrorPage* ErrorAnswers::find(std::string_view code) const {
    // The transparent comparator std::less<> lets a string_view be looked up without building a
    // std::string key.
    auto it = pages_.find(code);
    return it == pages_.end() ? nullptr : &it->second;
}

void ErrorAnswers::answer(std::string_view code, context::Context& ctx) const {
    const ErrorPage* page = find(code);
    // Fallback chain: an unknown code such as "418" is answered with the "503" page, and only when
    // that is missing too with the "500" page.
    if (page == nullptr) page = find("503");
    if (page == nullptr) page = find("500");
    // With none of the three pages present, the answer is a bare 500 status.
    int status = page ? page->status : 500;
    // Logged before anything is written; nullopt as the start makes the record carry zero elapsed
    // time.
    log_access(ctx, std::nullopt, status);
    ctx.writer().write_header(status);
    // Only a found page produces a body; the status above is written in every case.
    if (page) ctx.writer().write(render_error_page(page->title, page->fragment));
}

// Builds the page by appending fixed markup around the escaped title, the fragment and the
// framework version. The title is used twice, in the title element and in the heading.
std::string render_error_page(std::string_view title, std::string_view fragment) {
    const std::string t = tmpl::html_escape(title);
    std::string page;
    // The 2048 bytes are an allowance for the fixed markup; the string grows by itself if the
    // estimate is short, so the value only affects reallocation.
    page.reserve(2048 + fragment.size());
    page += R"(
<!DOCTYPE html>
<html lang="en">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" />
<title>)";
    page += t;
    page += R"(</title>
<style type="text/css">
* {
    margin: 0;
    padding: 0;
}
body {
    background-color: #EFEFEF;
    font: .9em "Lucida Sans Unicode", "Lucida Grande", sans-serif;
}
#wrapper {
    width: 600px;
    margin: 40px auto 0;
    text-align: center;
    -moz-box-shadow: 5px 5px 10px rgba(0,0,0,0.3);
    -webkit-box-shadow: 5px 5px 10px rgba(0,0,0,0.3);
    box-shadow: 5px 5px 10px rgba(0,0,0,0.3);
}
#wrapper h1 {
    color: #FFF;
    text-align: center;
    margin-bottom: 20px;
}
#wrapper a {
    display: block;
    font-size: .9em;
    padding-top: 20px;
    color: #FFF;
    text-decoration: none;
    text-align: center;
}
#container {
    width: 600px;
    padding-bottom: 15px;
    background-color: #FFFFFF;
}
.navtop {
    height: 40px;
    background-color: #24B2EB;
    padding: 13px;
}
.content {
    padding: 10px 10px 25px;
    background: #FFFFFF;
    color: #333;
}
a.button {
    color: white;
    padding: 15px 20px;
    text-shadow: 1px 1px 0 #00A5FF;
    font-weight: bold;
    text-align: center;
    border: 1px solid #24B2EB;
    margin: 0px 200px;
    clear: both;
    background-color: #24B2EB;
    border-radius: 100px;
    -moz-border-radius: 100px;
    -webkit-border-radius: 100px;
}
a.button:hover {
    text-shadow: 1px 1px 0 #03A1FF;
    border: 1px solid #24B2EB;
    background: #24B2EB;
}
</style>
</head>
<body>
    <div id="wrapper">
        <div id="container">
            <div class="navtop">
                <h1>)";
    page += t;
    page += R"(</h1>
            </div>
            <div id="content">
                )";
    // Inserted without escaping, so the fragment's markup, such as the lists in the built-in
    // pages, renders as HTML.
    page += fragment;
    page += R"(
                <a href="/" title="Home" class="button">Go Home</a><br />

                <br>Powered by rookery )";
    page += version;
    page += R"(
            </div>
        </div>
    </div>
</body>
</html>
)";
    return page;
}

}  // namespace rookery::errors
