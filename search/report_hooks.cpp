// The search hooks of the factor report (search.h): the checkpoint's
// search line, the counts, the candidates left and the end of the run, as
// calls on the search's factor report.
#include "search/files_bridge.h"
#include "search/search.h"

namespace {

factor_report report;

}  // namespace

factor_report& search_report() { return report; }

int search_read_checkpoint(FILE* f) { return report_read_checkpoint(report, f); }
void search_write_checkpoint(FILE* f) { report_write_checkpoint(report, f); }
void search_discard_checkpoint() { report_discard_checkpoint(report); }
uint64_t search_unsaved_factors() { return report_unsaved(report); }
uint64_t search_factor_count() { return report_count(report); }
void search_set_results_position(uint64_t (*position)()) { report_set_results_position(report, position); }
bool search_candidates_left(uint64_t* p, uint64_t* left) { return report_candidates_left(report, p, left); }
void search_stop_at(uint64_t p) { report_stop_at(report, p); }
void search_fini(uint64_t p) { report_fini(report, p); }
int search_exit_status() { return report_exit_status(report); }
