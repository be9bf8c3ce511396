// What the blacklist person forms share (the two register dialogs and the blacklist entry
// dialog): their code lists and the cities of a province, the check of the name and certificate
// fields, and the row of the person's face pictures: a candidate face taken into it with its
// picture and model from the analysis server, and the row handed to a register request.
#pragma once
#include <telvane.h>
#include <vplat/wintypes.h>
#include <QString>
#include <functional>

class CFacePicListDlg;
class QComboBox;
class QLineEdit;
class QWidget;

namespace vblistform {

// The code of a list's chosen entry; 0 when none is chosen.
int Code(const QComboBox* c);
// Chooses the entry with that code, or the first one when no entry has it.
void SelectCode(QComboBox* c, int code);

// The fixed code lists of a person: birth year (未知, then this year back to 1900), birth month
// (未知, 1月 to 12月), sex (未知, 男, 女), province (未知, then the place database's provinces),
// certificate type (无, 身份证, 警官证) and level (低, 中, 高). Nothing is chosen here.
void FillCodeLists(QComboBox* pBirthYear, QComboBox* pBirthMonth, QComboBox* pSex, QComboBox* pProvince,
                   QComboBox* pCertType, QComboBox* pLevel);
// The cities of the province: 未知 first when there is no province or more than one city, the
// first real city chosen when there are several.
void FillCities(QComboBox* pCity, int nProvince);

// The person fields of a form.
struct PersonFields {
    const QComboBox* pLevel;
    const QComboBox* pSex;
    const QComboBox* pCertType;
    const QComboBox* pBirthYear;
    const QComboBox* pBirthMonth;
    const QLineEdit* pName;
    const QLineEdit* pCertNumber;
    const QLineEdit* pRemark;
    const QComboBox* pProvince;
    const QComboBox* pCity;
};
// The form's fields into a register record: level, sex, certificate type, birth "YYYYMM", the
// texts trimmed and cut after a whole character to their 32-byte fields, province and city. The
// record's other fields stay as they are.
void PutPersonFields(ZOLT_BLIST_RECORD& r, const PersonFields& f);

// Why a person's name and certificate cannot be sent ("用户名不能为空", "证件号不能为空" when a
// certificate type is chosen without its number); empty when they can.
QString NameOrCertFault(const QString& strName, int nCertType, const QString& strCertNumber);

// Moves the chosen candidate face into the person's row, with the face picture and model the
// server of login() makes of it. A full row (nMaxPictures faces) is told on parent; a refusal or
// a reply longer than its buffer goes to fail. bServerPicture: the row shows the server's face
// picture when it decodes, else the candidate's own picture. login() is asked only when a face
// is taken.
void TakeCandidateFace(CFacePicListDlg* pCandidates, CFacePicListDlg* pPersonPics, int nMaxPictures,
                       bool bServerPicture, const std::function<LONG()>& login, QWidget* parent,
                       const std::function<void(const QString&)>& fail);

// The person's face pictures and models into a register request (as many as it holds; a face
// without a model keeps its slot, all zero). The buffers stay the row's: keep it while the
// request is sent.
void PutPersonPictures(const CFacePicListDlg* pPersonPics, ZOLT_BLIST_ADD_PARAM& param);

} // namespace vblistform
