// The search hooks of the factor report (search.h): the checkpoint's
// search line, the counts, the candidates left and the end of the run, as
// calls on the session's factor report.
#include "search/search.h"

int search_read_checkpoint(search_session& s, FILE* f) { return report_read_checkpoint(s.report, f); }
void search_write_checkpoint(search_session& s, FILE* f) { report_write_checkpoint(s.report, f); }
void search_discard_checkpoint(search_session& s) { report_discard_checkpoint(s.report); }
uint64_t search_unsaved_factors(search_session& s) { return report_unsaved(s.report); }
uint64_t search_factor_count(search_session& s) { return report_count(s.report); }
void search_set_results_position(search_session& s, uint64_t (*position)(const void*), const void* context) {
    report_set_results_position(s.report, position, context);
}
bool search_candidates_left(search_session& s, uint64_t* p, uint64_t* left) {
    return report_candidates_left(s.report, p, left);
}
void search_stop_at(search_session& s, uint64_t p) { report_stop_at(s.report, p); }
void search_fini(search_session& s, uint64_t p) { report_fini(s.report, p); }
int search_exit_status(const search_session& s) { return report_exit_status(s.report); }
