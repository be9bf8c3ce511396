/*
 * Links the widgets of a person form to the records and requests of the analysis server.
 * FillCodeLists and FillCities store a code in the item data of each combo box entry, and Code
 * reads it back, so PutPersonFields depends on neither row positions nor labels. A picture takes
 * two steps: TakeCandidateFace fetches the picture and model of a candidate and stores them on a
 * cell of the person's row, and PutPersonPictures later points a register request at those stored
 * bytes. Nothing is kept here between calls; the widgets hold all the state.
 */
#include "BlacklistForm.h"
#include "FaceDetectUtil.h"
#include "FacePicDlg.h"
#include "SDKError.h"
#include "VisagioApp.h"
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <algorithm>
#include <new>
#include <vector>

namespace vblistform {

int Code(const QComboBox* c)
{
    // With nothing chosen the index is -1, which reads as 0, the code that 未知 and 无 carry too.
    // Level codes start at 1, so a level of 0 can only mean that nothing is chosen.
    return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
}

void SelectCode(QComboBox* c, int code)
{
    // findData gives -1 for a code that is not in the list. A birth year of 1890 thus ends on 未知,
    // and a level of 0 on 低.
    const int i = c->findData(code);
    c->setCurrentIndex(i < 0 ? 0 : i);
}

void FillCodeLists(QComboBox* pBirthYear, QComboBox* pBirthMonth, QComboBox* pSex, QComboBox* pProvince,
                   QComboBox* pCertType, QComboBox* pLevel)
{
    // The lists are not cleared first, so a second call on the same boxes would double their
    // entries. Qt makes the first entry added to an empty combo box current.
    pBirthYear->addItem(QStringLiteral("未知"), 0);
    for (int y = QDate::currentDate().year(); y >= 1900; --y)
        pBirthYear->addItem(QStringLiteral("%1 年").arg(y), y);
    pBirthMonth->addItem(QStringLiteral("未知"), 0);
    for (int m = 1; m <= 12; ++m)
        pBirthMonth->addItem(QStringLiteral("%1月").arg(m), m);
    pSex->addItem(QStringLiteral("未知"), 0);
    pSex->addItem(QStringLiteral("男"), 1);
    pSex->addItem(QStringLiteral("女"), 2);
    pProvince->addItem(QStringLiteral("未知"), 0);
    CPlaceList provinces;
    theApp.m_ResStore.GetProvinces(provinces);
    for (const auto& [id, name] : provinces)
        pProvince->addItem(name, id);
    pCertType->addItem(QStringLiteral("无"), 0);
    pCertType->addItem(QStringLiteral("身份证"), 1);
    pCertType->addItem(QStringLiteral("警官证"), 2);
    pLevel->addItem(QStringLiteral("低"), 1);
    pLevel->addItem(QStringLiteral("中"), 2);
    pLevel->addItem(QStringLiteral("高"), 3);
}

void FillCities(QComboBox* pCity, int nProvince)
{
    pCity->clear();
    CPlaceList cities;
    if (nProvince != 0)
        theApp.m_ResStore.GetCityByProID(nProvince, cities);
    // Three cities give 未知 plus three rows with row 1 chosen; a single city stands alone on row 0.
    // A province without cities leaves the box empty at index -1, which Code reads as 0.
    if (cities.size() >= 2 || nProvince == 0)
        pCity->addItem(QStringLiteral("未知"), 0);
    for (const auto& [id, name] : cities)
        pCity->addItem(name, id);
    pCity->setCurrentIndex(cities.size() >= 2 ? 1 : (pCity->count() ? 0 : -1));
}

void PutPersonFields(ZOLT_BLIST_RECORD& r, const PersonFields& f)
{
    r.byLevel = std::uint8_t(Code(f.pLevel));
    r.bySex = std::uint8_t(Code(f.pSex));
    r.byCertificateType = std::uint8_t(Code(f.pCertType));
    // Year 1985 and month 7 give "198507"; with both on 未知 the text is "000000", so the field has
    // six digits in either case.
    const std::string birth = QString::asprintf("%04d%02d", Code(f.pBirthYear), Code(f.pBirthMonth)).toStdString();
    vtext::CopyGbkField(r.sBirthDate, sizeof r.sBirthDate, birth.c_str());
    vtext::CopyToGbkField(r.sName, sizeof r.sName, f.pName->text().trimmed());
    vtext::CopyToGbkField(r.sCertificateNumber, sizeof r.sCertificateNumber, f.pCertNumber->text().trimmed());
    vtext::CopyToGbkField(r.sRemark, sizeof r.sRemark, f.pRemark->text().trimmed());
    r.wProvince = std::uint16_t(Code(f.pProvince));
    r.wCity = std::uint16_t(Code(f.pCity));
}

QString NameOrCertFault(const QString& strName, int nCertType, const QString& strCertNumber)
{
    // The name is checked first and only one reason is returned. Text made of blanks counts as
    // empty. With type 0 the number is not looked at.
    if (strName.trimmed().isEmpty())
        return QStringLiteral("用户名不能为空");
    if (nCertType != 0 && strCertNumber.trimmed().isEmpty())
        return QStringLiteral("证件号不能为空");
    return QString();
}

void TakeCandidateFace(CFacePicListDlg* pCandidates, CFacePicListDlg* pPersonPics, int nMaxPictures,
                       bool bServerPicture, const std::function<LONG()>& login, QWidget* parent,
                       const std::function<void(const QString&)>& fail)
{
    std::vector<int> used;
    pPersonPics->GetUsedIndexes(used);
    if (int(used.size()) >= nMaxPictures) {
        vmsgbox::Show(parent, QStringLiteral("单条注册名单最多支持 %1 张人脸图片").arg(nMaxPictures));
        return;
    }
    const int sel = pCandidates->GetCurSel();
    // No separate check of sel is made: a null or empty cell ends the call silently, before the
    // server is asked.
    CFacePicDlg* cell = pCandidates->GetFacePic(sel);
    if (!cell || cell->IsEmpty())
        return;
    QImage image;
    int picRef = 0, faceRef = 0;
    CFaceRect rect;
    if (!cell->GetFacePicInfo(&image, &picRef, &faceRef, &rect))
        return;
    QByteArray pic, model;
    try {
        // The reply is written straight into these buffers, so they are allocated at the largest
        // size before the call, and out tells the server their capacity.
        pic = QByteArray(ZOLT_MAX_FACE_PIC_LEN, 0);
        model = QByteArray(ZOLT_MAX_FACE_MODEL_LEN, 0);
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("获取图像模型数据失败(失败原因:缓冲区异常)"));
        return;
    }
    ZOLT_PICTURE_MODEL_COND cond{};
    cond.dwPicID = DWORD(picRef);
    cond.dwFaceID = DWORD(faceRef);
    cond.struFaceRect = vfacedetect::ToDeviceRect(rect);
    ZOLT_FACE_PIC_MODEL out{};
    out.dwPicLen = ZOLT_MAX_FACE_PIC_LEN;
    out.dwModelLen = ZOLT_MAX_FACE_MODEL_LEN;
    out.pPicBuffer = reinterpret_cast<BYTE*>(pic.data());
    out.pModelBuffer = reinterpret_cast<BYTE*>(model.data());
    // The error code is read right after the failed call, before another SDK call could replace
    // it.
    if (!ZOLT_GetPictureModel(login(), &cond, &out)) {
        fail(QStringLiteral("获取图像模型数据失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))));
        return;
    }
    // The reply names lengths of its own: never more than the buffers hold.
    if (out.dwPicLen > ZOLT_MAX_FACE_PIC_LEN || out.dwModelLen > ZOLT_MAX_FACE_MODEL_LEN) {
        fail(QStringLiteral("获取图像模型数据失败(失败原因:缓冲区异常)"));
        return;
    }
    // The stored size must equal the reply's length, since PutPersonPictures later sends size() as
    // the length.
    pic.truncate(qsizetype(out.dwPicLen));
    model.truncate(qsizetype(out.dwModelLen));
    // The candidate leaves its list only now, after the reply has passed its checks, so a failure
    // above leaves it there for another try.
    pCandidates->RemoveFacePic(sel);
    QImage shown = image;
    if (bServerPicture) {
        const QImage face = vpic::Decode(pic.constData(), std::size_t(pic.size()));
        if (!face.isNull())
            shown = face;
    }
    const int slot = pPersonPics->AddFaceImage(shown, picRef, faceRef, rect);
    CFaceModelData data;
    data.data1 = pic;
    data.data2 = model;
    if (CFacePicDlg* target = pPersonPics->GetFacePic(slot))
        target->SetFaceModel(&data);
}

void PutPersonPictures(const CFacePicListDlg* pPersonPics, ZOLT_BLIST_ADD_PARAM& param)
{
    std::vector<int> used;
    pPersonPics->GetUsedIndexes(used);
    // Faces beyond the request's capacity are left out, which also keeps the index into struPic
    // within its bounds.
    param.dwPicNum = DWORD(std::min<std::size_t>(used.size(), ZOLT_MAX_BLIST_PICTURES));
    for (DWORD i = 0; i < param.dwPicNum; ++i) {
        const CFacePicDlg* cell = pPersonPics->GetFacePic(used[i]);
        const CFaceModelData* m = cell ? cell->GetFaceModel() : nullptr;
        if (!m)
            continue; // a zero slot that still counts
        ZOLT_FACE_PIC_MODEL& s = param.struPic[i];
        s.dwPicLen = DWORD(m->data1.size());
        s.pPicBuffer = reinterpret_cast<BYTE*>(const_cast<char*>(m->data1.constData()));
        s.dwModelLen = DWORD(m->data2.size());
        // constData of an empty array is still a non-null pointer, so a missing model is passed as
        // an explicit null.
        s.pModelBuffer = m->data2.isEmpty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(m->data2.constData()));
    }
}

} // namespace vblistform
