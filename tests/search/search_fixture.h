// Shared set-up of the face search tests: an emulated face analysis server stored with its
// monitoring points, the face search page on it, photos of the synthetic persons, and waits for the
// modal windows a command opens.
#pragma once
#include "ImageArea.h"
#include "IntelDetectDlg.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "live_fixture.h"
#include <vplat/paths.h>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

namespace searchtest {

using namespace livetest;

// With VISAGIO_SHOT_DIR set, a window is saved there as a PNG (to look at by eye).
inline void Shot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("VISAGIO_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A photo with the faces of the given synthetic persons side by side (JPEG).
inline QByteArray PhotoOf(std::initializer_list<int> persons)
{
    const int n = int(persons.size());
    QImage img(n > 1 ? 140 * std::min(n, 6) + 40 : 480, n > 6 ? 400 : (n > 1 ? 220 : 360), QImage::Format_RGB32);
    img.fill(QColor(70, 70, 80));
    QPainter p(&img);
    int i = 0;
    for (int person : persons) {
        const QPoint at = n == 1 ? QPoint(200, 90) : QPoint(30 + 140 * (i % 6), 20 + 190 * (i / 6));
        p.drawImage(at, vemu::SynthFaceImage(person, 0));
        ++i;
    }
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", 90);
    return out;
}

inline QString WritePhoto(const QByteArray& bytes, const QString& name)
{
    const QString path = vpaths::Join(vpaths::DataDir(), name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

inline int PersonOf(DWORD picId)
{
    return int((picId - vemu::CFaceServer::kFirstFillId) % vemu::kSynthPersons);
}

class FaceSearch : public LiveTest {
protected:
    // One face analysis server with one monitoring point; tests may ask for more.
    virtual std::vector<vemu::CDeviceSpec> Devices() { return {Camera("server", 0x51, 1, 177)}; }
    void SetUp() override
    {
        LiveTest::SetUp();
        if (HasFatalFailure())
            return;
        StartDevices(Devices());
        if (HasFatalFailure())
            return;
        m_server = m_emu.FaceServer(0);
        ASSERT_NE(m_server, nullptr);
        ASSERT_TRUE(m_page.Create(&m_holder));
        m_holder.resize(1280, 760);
        m_page.setGeometry(0, 0, 1280, 760);
        m_holder.show();
        m_page.show();
        m_page.AdjustLayout();
    }
    // n captures of the synthetic persons in turn, one a second from 08:00 today.
    void Fill(int n)
    {
        m_server->FillHistory(n, QDateTime(QDate::currentDate(), QTime(8, 0)).toMSecsSinceEpoch(), 1000);
    }
    // Selects the tree item of the server's monitoring point (or, with false, of the region).
    void SelectPoint(bool point = true)
    {
        for (QTreeWidgetItemIterator it(m_page.m_pTree); *it; ++it) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
            if (unit && unit->IsChannel() == point) {
                m_page.m_pTree->setCurrentItem(*it);
                return;
            }
        }
        ADD_FAILURE() << "no tree item";
    }
    // The photo of a person chosen from a file and shown, its face chosen in the strip.
    void ChooseFaceOf(int person)
    {
        SelectPoint();
        m_page.OnBnClickedBtnSelImage(WritePhoto(PhotoOf({person}), QStringLiteral("photo.jpg")));
        ASSERT_TRUE(vtest::WaitFor([this] { return !m_page.m_pSrcPicture->IsDecoding(); }));
        std::vector<int> used;
        m_page.m_pFaceStrip->GetUsedIndexes(used);
        ASSERT_EQ(used.size(), 1u);
        m_page.m_pFaceStrip->OnFacePicSelect(used[0]);
    }
    std::vector<DWORD> Similarities()
    {
        std::vector<DWORD> out;
        for (int i = 0; i < m_page.GetRowCount(); ++i)
            out.push_back(m_page.ItemAt(i)->dwSimilarity);
        return out;
    }

    QWidget m_holder;
    CIntelDetectDlg m_page;
    vemu::CFaceServer* m_server = nullptr;
};

// Runs fn on the first visible top-level window of type T once it shows (a modal window a command
// opened); the command's own call returns when fn has closed it.
template <class T>
void WhenShown(QObject* owner, std::function<void(T*)> fn)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fn(dlg);
                return;
            }
    });
    timer->start();
}

} // namespace searchtest
