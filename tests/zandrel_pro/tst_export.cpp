/*
 * Pins the CSV text that session_to_csv makes from session records: column order, number format,
 * CRLF line ends and empty cells for figures without a reading.
 */
#include "support/testenv.h"

#include "zandrel_pro/export.h"

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void header_only();
    void rows();
};

static const char HEADER[] =
    "started_at,ended_at,duration_s,samples,cpu_temp_max,cpu_temp_avg,gpu_temp_max,gpu_temp_avg,"
    "cpu_usage_max,cpu_usage_avg,mem_max,gpu_vram_max\r\n";

void TestExport::header_only()
{
    // No sessions still gives the header line, not an empty text.
    QCOMPARE(export_::session_to_csv({}), QString::fromLatin1(HEADER));
}

void TestExport::rows()
{
    SessionRecord a;
    a.started_at = 1700000000.5;
    a.ended_at = 1700000060.46;  // 59.96 s
    a.samples = 60;
    a.cpu_temp_max = 71.0;
    // Averages are cut to one decimal while a maximum such as 63.25 keeps both. 55.25 is exact in
    // binary and its tie goes to the even digit, 55.2; 55.35 gives 55.4.
    a.cpu_temp_avg = 55.25;
    a.gpu_temp_max = 63.25;
    a.gpu_temp_avg = 55.35;
    a.cpu_usage_max = 100.0;
    a.cpu_usage_avg = 12.05;
    a.mem_max = 41.5;
    // A zero that was set is a reading and prints as 0.0, unlike an unset figure.
    a.gpu_vram_max = 0.0;
    a.fps_samples = 3;  // frame-rate values are not exported
    a.fps_avg = 99.0;

    // No readings at all: every figure is an empty cell.
    SessionRecord b;
    b.started_at = 1700000100.0;
    b.ended_at = 1700000160.0;

    // A virtual machine: no temperatures, no GPU; load and memory are real.
    SessionRecord c;
    c.started_at = 1700000200.0;
    c.ended_at = 1700000210.0;
    c.samples = 10;
    c.cpu_usage_max = 0.0;
    c.cpu_usage_avg = 0.0;
    c.mem_max = 18.8;

    const QString csv = export_::session_to_csv({a, b, c});
    // The second row keeps its sample count of 0; only the eight figures after it are empty.
    QCOMPARE(csv, QString::fromLatin1(HEADER)
                      + QStringLiteral("1700000000.5,1700000060.46,60.0,60,71.0,55.2,63.25,55.4,100.0,12.1,41.5,0.0\r\n"
                                       "1700000100.0,1700000160.0,60.0,0,,,,,,,,\r\n"
                                       "1700000200.0,1700000210.0,10.0,10,,,,,0.0,0.0,18.8,\r\n"));
}

ZANDREL_TEST_MAIN(TestExport)
#include "tst_export.moc"
