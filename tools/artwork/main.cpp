// Paints the setup's artwork: the illustration beside the controls and the
// program icon, a blue software box with a disc, in every size the window
// and the desktop ask for. Vector drawing, so each size is drawn sharp.
#include <cmath>
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A soft landscape of light and layered hills with a floating disc motif.
// Its left and top edges fade to white, where the window's controls sit.
QImage Illustration() {
  const int w = 591, h = 360;
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
  sky.setColorAt(0.45, QColor(0xE3, 0xF3, 0xFF));
  sky.setColorAt(1, QColor(0xB9, 0xE2, 0xFA));
  p.fillRect(image.rect(), sky);

  QRadialGradient sun(QPointF(420, 120), 190);
  sun.setColorAt(0, QColor(255, 250, 235, 230));
  sun.setColorAt(0.4, QColor(255, 246, 225, 90));
  sun.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), sun);

  // Three layers of hills, lighter in the distance.
  const QColor layers[3][2] = {{QColor(0xA6, 0xDC, 0xF7), QColor(0x86, 0xCB, 0xEE)},
                               {QColor(0x5F, 0xB4, 0xE0), QColor(0x3A, 0x95, 0xC8)},
                               {QColor(0x1D, 0x77, 0xAA), QColor(0x0B, 0x57, 0x86)}};
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    const double base = 230 + layer * 40;
    hill.moveTo(0, h);
    for (int x = 0; x <= w; x += 3) {
      const double y = base - 26 * std::sin(x / (90.0 + 25 * layer) + layer * 1.7) -
                       12 * std::sin(x / (37.0 + 9 * layer) + layer);
      hill.lineTo(x, y);
    }
    hill.lineTo(w, h);
    hill.closeSubpath();
    QLinearGradient fill(0, base - 40, 0, h);
    fill.setColorAt(0, layers[layer][0]);
    fill.setColorAt(1, layers[layer][1]);
    p.fillPath(hill, fill);
  }

  // The motif: a disc hovering over the hills, with its reflection of light.
  const QPointF centre(405, 150);
  const double r = 78;
  p.setPen(Qt::NoPen);
  QRadialGradient shadow(QPointF(centre.x(), 300), 90);
  shadow.setColorAt(0, QColor(0, 40, 70, 70));
  shadow.setColorAt(1, QColor(0, 40, 70, 0));
  p.setBrush(shadow);
  p.drawEllipse(QPointF(centre.x(), 300), 90, 16);

  QConicalGradient sheen(centre, 30);
  sheen.setColorAt(0.00, QColor(0xE8, 0xF4, 0xFF));
  sheen.setColorAt(0.15, QColor(0xC7, 0xE6, 0xFF));
  sheen.setColorAt(0.30, QColor(0xF9, 0xE6, 0xFF));
  sheen.setColorAt(0.45, QColor(0xD4, 0xF7, 0xF0));
  sheen.setColorAt(0.60, QColor(0xFF, 0xFB, 0xE0));
  sheen.setColorAt(0.80, QColor(0xCF, 0xE3, 0xFF));
  sheen.setColorAt(1.00, QColor(0xE8, 0xF4, 0xFF));
  p.setBrush(sheen);
  p.setPen(QPen(QColor(0x6A, 0xA8, 0xD0), 2));
  p.drawEllipse(centre, r, r);
  p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
  p.setBrush(Qt::NoBrush);
  for (double ring = r * 0.45; ring < r - 4; ring += 9) p.drawEllipse(centre, ring, ring);
  p.setPen(QPen(QColor(0x6A, 0xA8, 0xD0), 2));
  p.setBrush(QColor(0xF4, 0xFA, 0xFF));
  p.drawEllipse(centre, r * 0.28, r * 0.28);
  p.setBrush(QColor(0xB9, 0xE2, 0xFA));
  p.drawEllipse(centre, r * 0.11, r * 0.11);

  // Fade the left and top edges into the window's white.
  QLinearGradient left(0, 0, 150, 0);
  left.setColorAt(0, QColor(255, 255, 255, 255));
  left.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRect(0, 0, 150, h), left);
  QLinearGradient top(0, 0, 0, 70);
  top.setColorAt(0, QColor(255, 255, 255, 255));
  top.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRect(0, 0, w, 70), top);
  return image;
}

// The icon on a 256-unit canvas, scaled to Size.
QImage Icon(int Size) {
  QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(Size / 256.0, Size / 256.0);
  const double line = Size <= 24 ? 8 : Size <= 48 ? 5 : 3;

  // The box in a two-face view: front, side and lid.
  const QPointF a(36, 78), b(150, 100), c(222, 66), d(108, 44);  // lid corners
  const QPointF a2(36, 214), b2(150, 240), c2(222, 200);
  QPainterPath front;
  front.moveTo(a); front.lineTo(b); front.lineTo(b2); front.lineTo(a2); front.closeSubpath();
  QPainterPath side;
  side.moveTo(b); side.lineTo(c); side.lineTo(c2); side.lineTo(b2); side.closeSubpath();
  QPainterPath lid;
  lid.moveTo(a); lid.lineTo(d); lid.lineTo(c); lid.lineTo(b); lid.closeSubpath();

  const QPen edge(QColor(0x0A, 0x2E, 0x6B), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QLinearGradient frontFill(a, b2);
  frontFill.setColorAt(0, QColor(0x4F, 0x9B, 0xF5));
  frontFill.setColorAt(1, QColor(0x1A, 0x5C, 0xD0));
  QLinearGradient sideFill(b, c2);
  sideFill.setColorAt(0, QColor(0x16, 0x4B, 0xA8));
  sideFill.setColorAt(1, QColor(0x0E, 0x35, 0x82));
  QLinearGradient lidFill(d, b);
  lidFill.setColorAt(0, QColor(0xA9, 0xD2, 0xFF));
  lidFill.setColorAt(1, QColor(0x6A, 0xB0, 0xFF));
  p.setPen(edge);
  p.setBrush(sideFill); p.drawPath(side);
  p.setBrush(frontFill); p.drawPath(front);
  p.setBrush(lidFill); p.drawPath(lid);

  // A light band across the front, as on a retail box.
  if (Size >= 32) {
    QPainterPath band;
    band.moveTo(36, 176); band.lineTo(150, 200); band.lineTo(150, 214); band.lineTo(36, 190); band.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawPath(band);
  }

  // The disc, leaning out in front of the box.
  const QPointF centre(112, 150);
  const double r = 66;
  QConicalGradient shine(centre, 45);
  shine.setColorAt(0.00, QColor(0xF5, 0xF8, 0xFF));
  shine.setColorAt(0.20, QColor(0xC0, 0xD6, 0xF2));
  shine.setColorAt(0.40, QColor(0xF7, 0xE7, 0xFF));
  shine.setColorAt(0.60, QColor(0xD5, 0xF5, 0xEA));
  shine.setColorAt(0.80, QColor(0xFF, 0xF6, 0xD6));
  shine.setColorAt(1.00, QColor(0xF5, 0xF8, 0xFF));
  p.setPen(QPen(QColor(0x5C, 0x6F, 0x8A), line));
  p.setBrush(shine);
  p.drawEllipse(centre, r, r);
  p.setBrush(QColor(0xE9, 0xEE, 0xF5));
  p.drawEllipse(centre, r * 0.32, r * 0.32);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.drawEllipse(centre, r * 0.13, r * 0.13);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  bool ok = Illustration().save(dir + "/illustration.jpg", "JPG", 90);
  for (int size : {16, 24, 32, 48, 64, 256})
    ok = Icon(size).save(QStringLiteral("%1/icons/icon%2.png").arg(dir).arg(size), "PNG") && ok;
  if (!ok) std::fprintf(stderr, "vlrv2artwork: could not write into %s\n", argv[1] ? argv[1] : ".");
  return ok ? 0 : 1;
}
