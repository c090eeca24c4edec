// The CPU overlay's pictures: matrix, rain and wave, drawn into images.
#include "support/testenv.h"

#include "zandrel_pro/burnin_overlay.h"

#include <QPainter>

#include <functional>

namespace {

// Counts the pixels for which pred holds. Needs an image with 32 bits per pixel, as the
// Format_RGB32 ones here, because each scan line is read as an array of QRgb.
int count_pixels(const QImage& img, const std::function<bool(QRgb)>& pred)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += pred(line[x]) ? 1 : 0;
    }
    return n;
}

}  // namespace

// The overlays have no parent and are not shown. Frames are drawn straight into images, either
// with render_frame() or with advance() followed by paint_frame(), so no timer decides how many
// frames have passed.
class TestBurninOverlay : public QObject {
    Q_OBJECT

private slots:
    void unknownNamesDrawTheMatrix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("unknown") << "fire" << "matrix";
        // space and theme keep their names although the pictures are checked as the matrix; a name
        // that is not known is itself replaced by matrix.
        QTest::newRow("space") << "space" << "space";
        QTest::newRow("theme") << "theme" << "theme";
        QTest::newRow("default") << "" << "matrix";
    }

    void unknownNamesDrawTheMatrix()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        BurninOverlay ov(nullptr, name);
        QCOMPARE(ov.animation(), kept);
        // QImage does not clear its memory, so the colour counts below also need the overlay to
        // paint the whole background.
        QImage img(360, 180, QImage::Format_RGB32);
        QPainter p(&img);
        // Sixty frames give the columns time to bring enough glyphs into the picture for the count
        // below.
        for (int i = 0; i < 60; ++i)
            ov.render_frame(p, img.size());
        p.end();
        // Columns are 18 pixels wide: 360 / 18 = 20.
        QCOMPARE(ov.matrix_columns(), 20);
        QCOMPARE(ov.streak_count(), 0);
        // Green glyphs on black and nothing else.
        const int green = count_pixels(img, [](QRgb c) { return qGreen(c) > 40 && qGreen(c) > qRed(c) && qGreen(c) > qBlue(c); });
        QVERIFY2(green > 50, qPrintable(QString::number(green)));
        // Strict comparisons let greys and white pass, since there red and blue equal green; a
        // pixel with more red or blue than green fails.
        QCOMPARE(count_pixels(img, [](QRgb c) { return qRed(c) > qGreen(c) || qBlue(c) > qGreen(c); }), 0);
    }

    void sizesAt1920x480()
    {
        QImage img(1920, 480, QImage::Format_RGB32);
        QPainter p(&img);
        BurninOverlay matrix(nullptr, QStringLiteral("matrix"));
        matrix.render_frame(p, img.size());
        // 1920 / 18 is 106.67, cut to 106, so a part column at the edge is left out.
        QCOMPARE(matrix.matrix_columns(), 106);
        // The rows here and in the cache test fit height / 18, cut, plus 2: 480 gives 26 + 2 = 28,
        // and 90 gives 5 + 2 = 7.
        QCOMPARE(matrix.matrix_rows(), 28);
        BurninOverlay rain(nullptr, QStringLiteral("rain"));
        rain.render_frame(p, img.size());
        QCOMPARE(rain.streak_count(), 73);
        QCOMPARE(rain.bead_count(), 40);
        // An overlay builds the state of its own animation alone, so rain has no matrix columns.
        QCOMPARE(rain.matrix_columns(), 0);
    }

    void glyphCacheStaysSmall()
    {
        BurninOverlay ov(nullptr, QStringLiteral("matrix"));
        QImage img(900, 300, QImage::Format_RGB32);
        QPainter p(&img);
        for (int i = 0; i < 600; ++i)
            ov.render_frame(p, img.size());
        // 50 characters, at most 13 levels each (the head and 12 trail levels).
        QVERIFY2(ov.glyph_cache_size() <= 50 * 13, qPrintable(QString::number(ov.glyph_cache_size())));
        // More entries than characters shows that glyphs are cached at several levels, so the
        // upper bound above is not met by a nearly empty cache.
        QVERIFY(ov.glyph_cache_size() > 50);
        // A new size rebuilds the state and starts a fresh cache.
        ov.render_frame(p, QSize(180, 90));
        QCOMPARE(ov.matrix_columns(), 10);
        QCOMPARE(ov.matrix_rows(), 7);
    }

    // The matrix repaints only the cells that changed, and those partial
    // frames add up to the frame painted whole, pixel for pixel.
    void matrixFramesRepaintWhatChanged()
    {
        BurninOverlay ov(nullptr, QStringLiteral("matrix"));
        const QSize size(720, 360);
        QImage shown(size, QImage::Format_RGB32);
        qint64 area = 0;
        const int frames = 120;
        {
            // The inner scope ends the painter before the image is compared.
            QPainter p(&shown);
            for (int i = 0; i < frames; ++i) {
                // advance() moves the animation one step and returns the area that differs;
                // paint_frame() draws the current state without moving it.
                const QRegion changed = ov.advance(size);
                // The first frame paints the whole picture and would distort the average, so 119
                // of the 120 frames are counted.
                if (i > 0)
                    for (const QRect& r : changed)
                        area += qint64(r.width()) * r.height();
                // Clipping to the reported region keeps a too generous paint from hiding a region
                // that is too small: a missed cell keeps its old pixels and fails the comparison.
                p.setClipRegion(changed);
                ov.paint_frame(p, size, changed);
            }
        }
        QImage whole(size, QImage::Format_RGB32);
        {
            QPainter p(&whole);
            // No advance() comes before this, so it paints the same state as the last partial
            // frame.
            ov.paint_frame(p, size, QRegion(QRect(QPoint(0, 0), size)));
        }
        QCOMPARE(shown, whole);
        // Average share of the picture repainted per frame. Of 720 * 360 = 259200 pixels, the
        // limit of 0.2 allows 51840.
        const double share = double(area) / (frames - 1) / (size.width() * size.height());
        QVERIFY2(share < 0.2, qPrintable(QString::number(share)));
        // Without this a frozen animation, which repaints nothing, would pass the limit.
        QVERIFY(share > 0);
    }

    void rainAndWavePictures()
    {
        QImage img(640, 240, QImage::Format_RGB32);
        {
            QPainter p(&img);
            BurninOverlay rain(nullptr, QStringLiteral("rain"));
            for (int i = 0; i < 10; ++i)
                rain.render_frame(p, img.size());
        }
        const int glass = count_pixels(img, [](QRgb c) { return c == qRgb(8, 12, 22); });
        // The plain background must cover more than half of the picture, 76800 of 153600 pixels.
        QVERIFY(glass > img.width() * img.height() / 2);
        QVERIFY(count_pixels(img, [](QRgb c) { return qBlue(c) > 120; }) > 50);

        BurninOverlay wave(nullptr, QStringLiteral("wave"));
        QImage a(640, 240, QImage::Format_RGB32);
        {
            QPainter p(&a);
            // One call only, so the picture is frame 0, on which the hue check below depends.
            wave.render_frame(p, a.size());
        }
        // Bars only on even columns; odd columns stay black.
        QCOMPARE(count_pixels(a.copy(1, 0, 1, 240), [](QRgb c) { return c != qRgb(0, 0, 0); }), 0);
        QVERIFY(count_pixels(a.copy(0, 0, 1, 240), [](QRgb c) { return c != qRgb(0, 0, 0); }) > 0);
        // Column 0 at frame 0 has hue 0: pure red from the middle.
        QCOMPARE(a.pixel(0, 120), qRgb(255, 0, 0));
    }
};

ZANDREL_TEST_MAIN(TestBurninOverlay)
#include "tst_burnin_overlay.moc"
