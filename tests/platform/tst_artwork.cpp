// The embedded icons and the hand pointer: sizes, colour depth, hot spot.

#include "platform/Artwork.h"

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTest>

namespace {

// Distinct colours of an image, all fully transparent pixels counting as one.
QSet<QRgb> colours(const QImage &image)
{
    QSet<QRgb> set;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            set.insert(qAlpha(p) == 0 ? 0u : p);
        }
    return set;
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconsAre32By32With16Colours_data();
    void iconsAre32By32With16Colours();
    void windowIconsDiffer();
    void picturesShowTheirFilesPixels_data();
    void picturesShowTheirFilesPixels();
    void handCursorIsTwoColoursWithTheFingertipAtTheHotSpot();
};

void TestArtwork::iconsAre32By32With16Colours_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fromIcon");
    QTest::newRow("program icon") << programIconPath() << !programIcon().isNull();
    QTest::newRow("card window icon") << cardWindowIconPath() << !cardWindowIcon().isNull();
}

void TestArtwork::iconsAre32By32With16Colours()
{
    QFETCH(QString, path);
    QFETCH(bool, fromIcon);
    QVERIFY(fromIcon);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(colours(image).size() <= 16);
}

void TestArtwork::windowIconsDiffer() { QVERIFY(QImage(programIconPath()) != QImage(cardWindowIconPath())); }

// The icons and the pointer, read as XPM without Qt's guessing, show every
// pixel of their files as Qt reads them by itself.
void TestArtwork::picturesShowTheirFilesPixels_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QImage>("shown");
    QTest::newRow("program icon") << programIconPath() << programIcon().pixmap(32, 32).toImage();
    QTest::newRow("card window icon") << cardWindowIconPath() << cardWindowIcon().pixmap(32, 32).toImage();
    QTest::newRow("hand pointer") << handCursorPath() << handCursor().pixmap().toImage();
}

void TestArtwork::picturesShowTheirFilesPixels()
{
    QFETCH(QString, path);
    QFETCH(QImage, shown);
    const QImage file(path);
    QVERIFY2(!file.isNull(), qPrintable(path));
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), file.convertToFormat(QImage::Format_ARGB32));
}

void TestArtwork::handCursorIsTwoColoursWithTheFingertipAtTheHotSpot()
{
    const QCursor cursor = handCursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(5, 0));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(32, 32));

    QSet<QRgb> opaque = colours(image);
    opaque.remove(0);
    QCOMPARE(opaque, QSet<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    // The hot spot is on the hand, and nothing of it lies above or left of
    // the fingertip's row.
    QCOMPARE(qAlpha(image.pixel(cursor.hotSpot())), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
