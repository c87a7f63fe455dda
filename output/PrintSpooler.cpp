/*
 * Asks CUPS for the default printer and hands it a finished PDF, wording a failure for the user.
 * Both calls return a SpoolerAnswer that starts as not ok: success sets ok, the other paths fill
 * problem. Nothing is kept between calls, so a queue found accepting can still refuse the job
 * submitted later.
 */
#include "output/PrintSpooler.h"

#include <cerrno>
#include <cstring>
#include <cups/cups.h>

namespace yb {

namespace {

constexpr int SpoolerTimeoutMs = 3000;

std::string lastCupsError()
{
    const char *text = cupsLastErrorString();
    return text && *text ? text : "the print service gave no reason";
}

std::string option(const cups_dest_t *dest, const char *name)
{
    const char *v = cupsGetOption(name, dest->num_options, dest->options);
    return v ? v : std::string();
}

// The spooler's own words on the printer's state (what cupsreject -r gives, say).
std::string stateMessage(const std::string &printer)
{
    // The URI only names the queue inside the request, which itself travels over the default CUPS
    // connection.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     printer.c_str());
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // cupsDoRequest frees the request, so only the response is deleted here; no response or no
    // such attribute gives an empty text.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::string text;
    if (ipp_attribute_t *a = response ? ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT) : nullptr)
        if (const char *v = ippGetString(a, 0, nullptr))
            text = v;
    ippDelete(response);
    return text;
}

} // namespace

SpoolerAnswer defaultPrinter()
{
    SpoolerAnswer a;
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) {
        // No default can mean no printers, or no spooler to ask: only the first is "no printer".
        http_t *server =
            httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, SpoolerTimeoutMs, nullptr);
        // The connection is a mere probe, given up after SpoolerTimeoutMs and closed at once.
        if (server) {
            httpClose(server);
            a.problem = NoPrinterMessage;
        } else {
            a.problem = std::string("The printing service (CUPS) at ") + cupsServer() +
                        " is not running or can't be reached, so nothing can be printed.";
        }
        return a;
    }
    a.printer = dest->name;
    if (option(dest, "printer-is-accepting-jobs") == "false") {
        // The state message is preferred; the reason keywords stand in when it is empty, unless
        // they are just "none".
        std::string why = stateMessage(a.printer);
        if (why.empty() && option(dest, "printer-state-reasons") != "none")
            why = option(dest, "printer-state-reasons");
        a.problem = "The printer " + a.printer + " does not accept jobs" + (why.empty() ? "" : ": " + why);
    } else {
        a.ok = true;
    }
    // dest owns the option strings, so it is freed after the last lookup; a.printer holds its own
    // copy.
    cupsFreeDests(1, dest);
    return a;
}

SpoolerAnswer submitPdf(const std::string &printer, const std::string &pdfPath, const std::string &title, int copies)
{
    SpoolerAnswer a;
    a.printer = printer;
    cups_option_t *options = nullptr;
    int count = 0;
    if (copies > 1)
        count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), pdfPath.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // Job ids are positive and 0 means failure; the error text is read before another CUPS request
    // can replace it.
    if (job <= 0)
        a.problem = "The printer " + printer + " did not take the job: " + lastCupsError();
    else
        a.ok = true;
    return a;
}

} // namespace yb
