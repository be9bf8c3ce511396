/*
 * Wraps a pixmap in an icon that shrinks the picture to fit but never reports a size larger than
 * its own. QIcon calls the engine: actualSize settles the size, pixmap scales and applies the
 * mode, and paint draws that result. The on/off state makes no difference to the picture.
 */
#include "ThumbIcon.h"
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

class CThumbIconEngine : public QIconEngine {
public:
    explicit CThumbIconEngine(const QPixmap& pm) : m_Pixmap(pm) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QSize own = m_Pixmap.size();
        // A picture that fits, or an empty one, keeps its size; a 200 x 100 picture asked for at
        // 50 x 50 gives 50 x 25.
        if (own.isEmpty() || (own.width() <= size.width() && own.height() <= size.height()))
            return own;
        return own.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (m_Pixmap.isNull())
            return QPixmap();
        const QSize want = actualSize(size, mode, state);
        // The proportions are already settled in want, so scaling may ignore them.
        QPixmap pm = want == m_Pixmap.size()
                         ? m_Pixmap
                         : m_Pixmap.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            QStyleOption opt;
            opt.palette = QGuiApplication::palette();
            if (QStyle* style = QApplication::style()) {
                // The style derives the disabled, active or selected look; if it returns nothing,
                // the plain picture stays.
                const QPixmap generated = style->generatedIconPixmap(mode, pm, &opt);
                if (!generated.isNull())
                    pm = generated;
            }
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap pm = pixmap(rect.size(), mode, state);
        if (pm.isNull())
            return;
        // The rectangle was already fitted to the picture (QIcon::paint): filled as a plain icon does.
        painter->drawPixmap(rect, pm);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return m_Pixmap.isNull() ? QList<QSize>() : QList<QSize>{m_Pixmap.size()};
    }

    QIconEngine* clone() const override { return new CThumbIconEngine(m_Pixmap); }
    QString key() const override { return QStringLiteral("vthumb"); }
    bool isNull() override { return m_Pixmap.isNull(); }

private:
    QPixmap m_Pixmap;
};

} // namespace

namespace vthumb {

QIcon ThumbIcon(const QPixmap& pm)
{
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new CThumbIconEngine(pm));
}

} // namespace vthumb
