// The input of a report read from the history: the stored runs chosen by id, or every run that
// overlaps a span of time, with their probes, events and option changes. Off the GUI thread.
#pragma once

#include "history/history_reader.h"
#include "report/report_figures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::history {

// The local zone's name: TZ when set (without a leading ':'), else the target of the
// /etc/localtime link below a zoneinfo folder; "" when neither tells.
std::string local_zone_name();

// The stored run as the report takes it; a run still going ends with the second `made` is in.
report_run report_run_of(reader& history, const run_summary& summary, time_value made);

// The runs `ids` (those that exist), the span from the first one's start to the last one's end.
// Throws sqlite::error.
report_input report_of_runs(reader& history, const std::vector<std::int64_t>& ids, time_value made);
// Every run that overlaps [from, to). Throws sqlite::error.
report_input report_of_span(reader& history, time_value from, time_value to, time_value made);

// The live run as the program holds it in memory takes the place of its stored part (whose
// events and option changes it keeps when it has none of its own), or joins the report when
// nothing of it is stored yet; the span grows to hold it.
void put_live_run(report_input& input, report_run live);

}  // namespace quorvel::history
