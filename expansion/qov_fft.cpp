// Fourier transforms for the twist scans: a radix-2 complex FFT, a fast Hartley transform and
// the synthesis of a Fourier series at nn = 2^k equally spaced angles by either of them or by
// direct summation. State: one set of tables (bit reversal, cos/sin of pi i/nn, two work
// arrays) for the current k, per process, on the guarded heap; owned by this module and
// released by qov_fft_free. Forked subtasks inherit the tables read-only.
#include "expansion/qov_fft.h"

#include <cmath>
#include <vector>

#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

static const int kMaxOrder = 24;

static int np = 0;  // order k of the tables, 0 = none
static int nn = 0;  // 2^k
static int *order = nullptr;
static double *cosx = nullptr;
static double *sinm = nullptr;
static double *sinp = nullptr;
static double *wrkr = nullptr;
static double *wrki = nullptr;
static int fft_by_fht = 1;

static double *take_doubles(int n) { return static_cast<double *>(qov_vm_get_0(n * (int)sizeof(double))); }

static int reverse_bits(int i, int k)
{
    int r = 0;
    for (int b = 0; b < k; b++) {
        r = (r << 1) | (i & 1);
        i >>= 1;
    }
    return r;
}

int qov_fft_alloc(int k)
{
    if (k < 1 || k > kMaxOrder) {
        qov_err("FFT order out of range: %d (1..%d).\n", k, kMaxOrder);
        return 0;
    }
    if (np == k) return 1;
    qov_fft_free();
    int n = 1 << k;
    order = static_cast<int *>(qov_vm_get_0(n * (int)sizeof(int)));
    cosx = take_doubles(n);
    sinm = take_doubles(n);
    sinp = take_doubles(n);
    wrkr = take_doubles(n);
    wrki = take_doubles(n);
    if (!order || !cosx || !sinm || !sinp || !wrkr || !wrki) {
        np = 0;
        nn = 0;
        qov_fft_free();
        return 0;
    }
    for (int i = 0; i < n; i++) {
        double angle = M_PI * i / n;
        order[i] = reverse_bits(i, k);
        cosx[i] = std::cos(-angle);
        sinm[i] = std::sin(-angle);
        sinp[i] = std::sin(angle);
    }
    np = k;
    nn = n;
    return 1;
}

void qov_fft_free()
{
    void **arrays[] = {(void **)&order, (void **)&cosx, (void **)&sinm,
                       (void **)&sinp,  (void **)&wrkr, (void **)&wrki};
    for (void **p : arrays) {
        if (*p) qov_vm_free(*p);
        *p = nullptr;
    }
    np = 0;
    nn = 0;
}

int qov_fft_order() { return np; }
int qov_fft_points() { return nn; }

void qov_fft_mode(int mode) { fft_by_fht = (mode == 1) ? 1 : 0; }

void qov_swap(double *x, double *y)
{
    double t = *x;
    *x = *y;
    *y = t;
}

static int tables_ready(const char *who)
{
    if (np > 0) return 1;
    qov_err("%s: the FFT tables are not set up.\n", who);
    return 0;
}

// ---- Hartley transform -------------------------------------------------------------------

// Stages 1 and 2 together: the closed four-point transform of each block of four.
static void fht_first_four(double *x, int n)
{
    for (int b = 0; b < n; b += 4) {
        double s01 = x[b] + x[b + 1], d01 = x[b] - x[b + 1];
        double s23 = x[b + 2] + x[b + 3], d23 = x[b + 2] - x[b + 3];
        x[b] = s01 + s23;
        x[b + 1] = d01 + d23;
        x[b + 2] = s01 - s23;
        x[b + 3] = d01 - d23;
    }
}

// One radix-2 stage combining Hartley transforms of length h into ones of length 2h:
// H[j] = E[j] + cos(pi j/h) O[j] + sin(pi j/h) O[h-j], H[j+h] = E[j] - (...).
static void fht_stage(double *x, int h)
{
    int step = nn / h;  // table index of the angle pi/h
    for (int b = 0; b < nn; b += 2 * h) {
        double *e = x + b, *o = x + b + h;
        double u = e[0], v = o[0];
        e[0] = u + v;
        o[0] = u - v;
        int q = h / 2;  // angle pi/2: cos 0, sin 1
        u = e[q];
        v = o[q];
        e[q] = u + v;
        o[q] = u - v;
        for (int j = 1; j < q; j++) {
            double c = cosx[j * step], s = sinp[j * step];
            int jj = h - j;
            double t1 = c * o[j] + s * o[jj];
            double t2 = s * o[j] - c * o[jj];
            double ej = e[j], ejj = e[jj];
            e[j] = ej + t1;
            o[j] = ej - t1;
            e[jj] = ejj + t2;
            o[jj] = ejj - t2;
        }
    }
}

void qov_do_fht(double *x)
{
    if (!tables_ready("qov_do_fht")) return;
    if (np == 1) {
        double x0 = x[0], x1 = x[1];
        x[0] = x0 + x1;
        x[1] = x0 - x1;
        return;
    }
    fht_first_four(x, nn);
    for (int h = 4; h < nn; h *= 2) fht_stage(x, h);
}

// ---- Complex FFT -----------------------------------------------------------------------------

// The butterfly passes over bit-reversed data whose element i is re[Stride i] + i im[Stride i]:
// Stride 1 for separate real and imaginary arrays, 2 for interleaved pairs.
template <int Stride>
static void fft_passes(int sign, double *re, double *im)
{
    const double *sine = (sign == 1) ? sinp : sinm;
    for (int s = 0; s < np; s++) {
        int half = 1 << s;
        int step = 1 << (np - s);
        for (int j = 0; j < half; j++) {
            double c = cosx[j * step], sn = sine[j * step];
            for (int i = j; i < nn; i += 2 * half) {
                int a = Stride * i, b = Stride * (i + half);
                double tr = c * re[b] - sn * im[b];
                double ti = c * im[b] + sn * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void qov_do_fft(int sign, double *re, double *im)
{
    if (!tables_ready("qov_do_fft")) return;
    fft_passes<1>(sign, re, im);
}

// Folds a complex vector so that two Hartley transforms give its complex transform:
// with even parts e(x)_i = (x_i + x_(nn-i))/2 and odd parts o(x)_i = (x_i - x_(nn-i))/2,
// fr = e(re) - sign o(im) and fi = e(im) + sign o(re) (entry 0 kept whole).
static void qov_setup_fht(int sign, const double *re, const double *im, double *fr, double *fi)
{
    double sg = (sign == 1) ? 1.0 : -1.0;
    fr[0] = re[0];
    fi[0] = im[0];
    for (int i = 1; i < nn; i++) {
        int j = nn - i;
        double er = 0.5 * (re[i] + re[j]), orr = 0.5 * (re[i] - re[j]);
        double ei = 0.5 * (im[i] + im[j]), oi = 0.5 * (im[i] - im[j]);
        fr[i] = er - sg * oi;
        fi[i] = ei + sg * orr;
    }
}

void qov_fft(int sign, double *re, double *im)
{
    if (!tables_ready("qov_fft")) return;
    if (fft_by_fht) {
        qov_setup_fht(sign, re, im, wrkr, wrki);
        for (int i = 0; i < nn; i++) {
            re[order[i]] = wrkr[i];
            im[order[i]] = wrki[i];
        }
        qov_do_fht(re);
        qov_do_fht(im);
        return;
    }
    for (int i = 0; i < nn; i++) {
        wrkr[order[i]] = re[i];
        wrki[order[i]] = im[i];
    }
    qov_do_fft(sign, wrkr, wrki);
    for (int i = 0; i < nn; i++) {
        re[i] = wrkr[i];
        im[i] = wrki[i];
    }
}

// ---- Fourier-series synthesis ----------------------------------------------------------------

void qov_do_own_fs(int M, const double *a, const double *b, double *out)
{
    if (!tables_ready("qov_do_own_fs")) return;
    // m w_t = pi (2 m t mod 2nn)/nn; the tables cover [0, pi), the other half by symmetry.
    int period = 2 * nn;
    for (int t = 0; t < nn; t++) {
        double sum = 0.0;
        int step = (2 * t) % period, idx = 0;
        for (int m = 0; m < M; m++) {
            if (idx < nn)
                sum += a[m] * cosx[idx] + b[m] * sinp[idx];
            else
                sum -= a[m] * cosx[idx - nn] + b[m] * sinp[idx - nn];
            idx += step;
            if (idx >= period) idx -= period;
        }
        out[t] = sum;
    }
}

void qov_fft_fs(int M, const double *a, const double *b, double *out)
{
    if (!tables_ready("qov_fft_fs")) return;
    if (M < 0) M = 0;
    if (2 * M < nn && fft_by_fht) {
        double *w = wrkr;
        for (int i = 0; i < nn; i++) w[i] = 0.0;
        for (int m = 0; m < M; m++) w[m] = 0.5 * (a[m] + b[m]);
        for (int m = 1; m < M; m++) w[nn - m] = 0.5 * (a[m] - b[m]);
        for (int i = 0; i < nn; i++) out[order[i]] = w[i];
        qov_do_fht(out);
    } else if (M > nn || fft_by_fht) {
        qov_do_own_fs(M, a, b, out);
    } else {
        for (int i = 0; i < nn; i++) {
            out[order[i]] = (i < M) ? a[i] : 0.0;
            wrki[order[i]] = (i < M) ? -b[i] : 0.0;
        }
        qov_do_fft(1, out, wrki);
    }
}

void qov_do_fht_fs_ref(int M, const double *a, const double *b, double *out)
{
    if (!tables_ready("qov_do_fht_fs_ref")) return;
    // The series is the real part of sum (a_m - i b_m) exp(i m w_t); coefficients beyond nn
    // alias onto m mod nn exactly as they do at the sample angles.
    std::vector<double> re(nn, 0.0), im(nn, 0.0);
    for (int m = 0; m < M; m++) {
        re[m % nn] += a[m];
        im[m % nn] -= b[m];
    }
    qov_setup_fht(1, re.data(), im.data(), wrkr, wrki);
    for (int i = 0; i < nn; i++) out[order[i]] = wrkr[i];
    qov_do_fht(out);
}

// ---- Transforms of interleaved complex data --------------------------------------------------

static int log2_exact(int n)
{
    if (n < 1) return -1;
    int k = 0;
    while ((1 << k) < n) k++;
    return ((1 << k) == n) ? k : -1;
}

int qov_fft_1d(int k, int sign, double *data)
{
    if (!qov_fft_alloc(k)) return 0;
    for (int i = 0; i < nn; i++) {
        int j = order[i];
        if (j > i) {
            qov_swap(&data[2 * i], &data[2 * j]);
            qov_swap(&data[2 * i + 1], &data[2 * j + 1]);
        }
    }
    fft_passes<2>(sign, data, data + 1);
    return 1;
}

static int check_dims(int ndim, const int *dims, const char *who, long *total)
{
    if (ndim < 1 || !dims) {
        qov_err("%s: no dimensions given.\n", who);
        return 0;
    }
    long t = 1;
    for (int d = 0; d < ndim; d++) {
        if (log2_exact(dims[d]) < 0 || dims[d] > (1 << kMaxOrder)) {
            qov_err("%s: dimension %d is %d, not a power of two.\n", who, d + 1, dims[d]);
            return 0;
        }
        t *= dims[d];
    }
    *total = t;
    return 1;
}

int qov_fft_nd(int ndim, const int *dims, int sign, double *data)
{
    long total;
    if (!check_dims(ndim, dims, "qov_fft_nd", &total)) return 0;
    long stride = 1;  // distance (in complex entries) between neighbours along dimension d
    for (int d = ndim - 1; d >= 0; d--) {
        int n = dims[d];
        if (n > 1) {
            std::vector<double> line(2 * (size_t)n);
            long block = stride * n;
            for (long base = 0; base < total; base += block) {
                for (long off = 0; off < stride; off++) {
                    double *start = data + 2 * (base + off);
                    for (int i = 0; i < n; i++) {
                        line[2 * i] = start[2 * stride * i];
                        line[2 * i + 1] = start[2 * stride * i + 1];
                    }
                    qov_fft_1d(log2_exact(n), sign, line.data());
                    for (int i = 0; i < n; i++) {
                        start[2 * stride * i] = line[2 * i];
                        start[2 * stride * i + 1] = line[2 * i + 1];
                    }
                }
            }
        }
        stride *= n;
    }
    return 1;
}

int qov_fft_2d(int nx, int ny, int sign, double *data)
{
    int dims[2] = {nx, ny};
    return qov_fft_nd(2, dims, sign, data);
}

int qov_fft_3d(int nx, int ny, int nz, int sign, double *data)
{
    int dims[3] = {nx, ny, nz};
    return qov_fft_nd(3, dims, sign, data);
}

// One dimension of the reference transform: bit reversal and Danielson-Lanczos passes with
// the twiddle advanced by the recurrence w <- w (1 + wp), wp = (cos theta - 1, sin theta).
static void fft_ref_line(int n, int sign, double *x, long stride)
{
    for (int i = 0, j = 0; i < n; i++) {
        if (j > i) {
            qov_swap(&x[2 * stride * i], &x[2 * stride * j]);
            qov_swap(&x[2 * stride * i + 1], &x[2 * stride * j + 1]);
        }
        int bit = n >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    double sg = (sign == 1) ? 1.0 : -1.0;
    for (int half = 1; half < n; half *= 2) {
        double theta = sg * M_PI / half;
        double st = std::sin(0.5 * theta);
        double wpr = -2.0 * st * st, wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (int j = 0; j < half; j++) {
            for (int i = j; i < n; i += 2 * half) {
                double *p = x + 2 * stride * i, *q = x + 2 * stride * (i + half);
                double tr = wr * q[0] - wi * q[1];
                double ti = wr * q[1] + wi * q[0];
                q[0] = p[0] - tr;
                q[1] = p[1] - ti;
                p[0] += tr;
                p[1] += ti;
            }
            double t = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + t * wpi;
        }
    }
}

int qov_fft_ref(int ndim, const int *dims, int sign, double *data)
{
    long total;
    if (!check_dims(ndim, dims, "qov_fft_ref", &total)) return 0;
    long stride = 1;
    for (int d = ndim - 1; d >= 0; d--) {
        long block = stride * dims[d];
        for (long base = 0; base < total; base += block)
            for (long off = 0; off < stride; off++) fft_ref_line(dims[d], sign, data + 2 * (base + off), stride);
        stride *= dims[d];
    }
    return 1;
}

// ---- Self-test report ------------------------------------------------------------------------

void qov_fft_test()
{
    const int n_test = 16;
    double am[n_test], bm[n_test];
    for (int m = 0; m < n_test; m++) {
        am[m] = 1.0 / (1.0 + m);
        bm[m] = (m == 0) ? am[0] : 0.5 * std::cos(0.7 * m) / (1.0 + m);
    }
    if (!qov_fft_alloc(5)) return;
    int saved_mode = fft_by_fht;
    double direct[32], fht_fs[32], fft_fs[32], re[32], im[32];
    qov_do_own_fs(n_test, am, bm, direct);
    fft_by_fht = 1;
    qov_fft_fs(n_test, am, bm, fht_fs);
    fft_by_fht = 0;
    qov_fft_fs(n_test, am, bm, fft_fs);
    for (int i = 0; i < nn; i++) {
        re[i] = (i < n_test) ? am[i] : 0.0;
        im[i] = (i < n_test) ? -bm[i] : 0.0;
    }
    qov_fft(1, re, im);
    fft_by_fht = saved_mode;
    for (int t = 0; t < nn; t++)
        qov_msg("S[%3d]=%10.4e, FHT_FS=%10.4e, FFT=%10.4e, FFT_FS=%10.4e\n", t, direct[t], fht_fs[t], re[t], fft_fs[t]);
    qov_fft_free();
}
