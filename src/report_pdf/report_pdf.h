// The report as a PDF on A4 pages: the same document as the HTML page, the latency chart as vector
// drawing, the text set in a Chinese font that the file embeds, so that it can be selected and
// searched. Painting needs a QGuiApplication but no window, so it may run on a worker thread.
#pragma once

#include "report/report_document.h"

#include <QString>

class QIODevice;

namespace quorvel {

// Paints the whole report into `device`; false when the device refused it.
bool paint_report_pdf(QIODevice& device, const report_input& input, const report_figures& figures);

// Writes the PDF to a temporary file beside `path` that takes the name only once complete.
// Returns an empty text on success, else a Chinese message saying why, and leaves nothing under
// `path`.
QString write_report_pdf(const QString& path, const report_input& input,
                         const report_figures& figures);

}  // namespace quorvel
