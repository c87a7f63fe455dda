#pragma once

#include <string>

namespace yb {

// The system's print spooler (CUPS), asked directly so that a printer that is missing, a spooler
// that is not running and a queue that turns jobs away are each told to the user with the
// spooler's own reason, instead of a job that silently goes nowhere.
struct SpoolerAnswer
{
    bool ok = false;
    std::string printer; // the default printer's name, when there is one
    std::string problem; // why not, in words for the user
};

// The default printer, if it exists and accepts jobs.
SpoolerAnswer defaultPrinter();

// Hands a finished PDF to the printer as one job titled `title`, printed `copies` times.
SpoolerAnswer submitPdf(const std::string &printer, const std::string &pdfPath, const std::string &title,
                        int copies = 1);

inline constexpr const char *NoPrinterMessage = "No printer is installed, so nothing can be printed.";

} // namespace yb
