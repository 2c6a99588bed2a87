// The embedded background picture: a baseline JPEG of 407 x 306 pixels with
// three colour components, which the program writes out as bjt.jpg.

#include "auth/LoginPicture.h"

#include <QByteArray>
#include <QImage>
#include <QTest>

namespace {

struct Frame {
    bool baseline = false, progressive = false;
    int width = 0, height = 0, components = 0;
};

// Walks the JPEG markers up to the first scan and reads the frame header.
Frame frameOf(const QByteArray &jpeg)
{
    Frame f;
    auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return f;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = byte(i + 2) << 8 | byte(i + 3);
        if ((marker == 0xC0 || marker == 0xC2) && i + 10 <= jpeg.size()) {
            f.baseline = marker == 0xC0;
            f.progressive = marker == 0xC2;
            f.height = byte(i + 5) << 8 | byte(i + 6);
            f.width = byte(i + 7) << 8 | byte(i + 8);
            f.components = byte(i + 9);
        }
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return f;
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isABaselineColourJpegOf407By306();
};

void TestPicture::isABaselineColourJpegOf407By306()
{
    const QByteArray jpeg = loginPicture();
    QVERIFY(!jpeg.isEmpty());

    const Frame frame = frameOf(jpeg);
    QVERIFY(frame.baseline);
    QVERIFY(!frame.progressive);
    QCOMPARE(frame.width, 407);
    QCOMPARE(frame.height, 306);
    QCOMPARE(frame.components, 3);

    QImage image;
    QVERIFY(image.loadFromData(jpeg, "JPEG"));
    QCOMPARE(image.size(), QSize(407, 306));
}

QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
