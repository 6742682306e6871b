// Jobs and the solutions they leave in `docking`: the job runner, clustering
// and the display order, the choice of the shown solution (its models,
// separation and side chains), the text forms of the shown solution and the
// solution table in the log.
#ifndef QOV_JOBS_H
#define QOV_JOBS_H

// Runs a job: 1 docking, 2 matching; any other kind does nothing. A job that its settings refuse
// changes nothing: the results of the last job stay.
void qov_run_job(int kind);

// Whether a job of the kind (1 docking with ds, 2 matching with ss by its search mode) would start
// with the settings as they are: 1, saying nothing, or 0 after the errors of its refusal.
int qov_job_accepted(int kind);

// 1 when a receptor and a ligand are both open; else 0 after an error that
// names the job ("Docking", "Matching") and the molecule missing.
int qov_job_partners_open(const char *job);

// Re-clusters when the flag is non-zero, rebuilds the display order, shows
// number 0 and reports.
void apply_clustering(int recluster);

// Shows solution or cluster number n (counted from 0: a cluster number in
// cluster view, else a position in display order); an n out of range shows
// none. The models, separation, side chains and texts follow.
void select_solution(int n);

// What view_matching_solution (matching true) and view_docking_solution do with the number n:
// solution n (or cluster n in cluster view) of the last job's results when they are of that kind,
// counted from 1; 0 shows none, the pair as placed; any other number is refused with a warning and
// changes nothing. Without results of that kind it is an error (which names the other command when
// the last job was of the other kind and left solutions) and the command's Soln slider goes to 0.
void qov_view_solution(bool matching, int n);

// 1 in cluster view (sort mode and cluster mode both 1), else 0.
int qov_cluster_view(void);

// The solution index at position p (counted from 0): in cluster view the
// first solution in display order of cluster p, else entry p of the display
// order; -1 when there is none.
int qov_solution_at(int p);

// Recomputes the hydrogen bonds shown: the interface bonds of the shown
// solution always, each molecule's own bonds when their settings changed.
void refresh_hbonds(void);

// The texts of the shown solution.
void format_solution(void);
void print_solution(void);
void print_solutions(void);
void print_clusters(void);
const char *get_solution_text1(void);
const char *get_solution_text2(void);
const char *get_frame_rate_text(void);

// The orientation sample counts a job accepts: n itself when it is one of
// them, else 80.
int qov_allowed_samples(int n);

// The model id of a solution's model m of a slot (model 0 is taken as 1).
int qov_solution_model_id(int slot, int m);

// The table row of solution s (index from 0) of `docking`, as the log and
// the long solution text give it.
const char *qov_solution_row(int s);

#endif
