/*
 * Collects a parent, a name and a remark for a region and passes them to the region tree manager
 * in a freshly built unit, for adding as well as for editing. OK trims and checks the name, takes
 * the parent from the combo box, then runs AddRegion or ModifyRegion, and the dialog closes only
 * when that returns TRUE. For an edit, m_bModify and SetRgnUnit must come before the dialog opens,
 * since OnInitDialog fills the controls from the members. Both paths refuse a name that another
 * region already has.
 */
#include "AddRegionDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "MaskEdit.h"
#include "RgnUnitManager.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Keeps a multi-line edit free of the refused characters and within its byte limit.
void FilterRemark(QPlainTextEdit* edit, int maxBytes)
{
    const QString text = edit->toPlainText();
    QString valid;
    const QString refused = CAlphaNumericEdit::RefusedCharacters();
    for (QChar c : text) {
        if (!refused.contains(c))
            valid += c;
    }
    // The cut follows the filtering, so refused characters do not use up bytes of the limit.
    valid = CAlphaNumericEdit::CutToBytes(valid, maxBytes);
    // Unchanged text is left alone; writing it back on each keystroke would throw the cursor to
    // the end while the user edits in the middle.
    if (valid == text)
        return;
    // This function runs from textChanged, so setPlainText without the block would call it again.
    const QSignalBlocker block(edit);
    edit->setPlainText(valid);
    edit->moveCursor(QTextCursor::End);
}

} // namespace

CAddRegionDlg::CAddRegionDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("添加区域"));
    resize(360, 270);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();

    auto label = [this](const char* text, int lx, int ly) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(lx, ly, 80, 22);
        return l;
    };
    label("上层区域：", x + 20, y + 16);
    m_cmbParentRegion = new QComboBox(this);
    SetCtrlId(m_cmbParentRegion, IDC_CMB_PARENT_REGION);
    m_cmbParentRegion->setGeometry(x + 100, y + 16, 210, 24);

    label("区域名称：", x + 20, y + 52);
    m_edtRegionName = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtRegionName, IDC_EDT_REGION_NAME);
    m_edtRegionName->setGeometry(x + 100, y + 52, 210, 24);
    auto* star = new QLabel(QStringLiteral("*"), this);
    SetCtrlId(star, IDC_STC_REQUIRED);
    star->setGeometry(x + 316, y + 52, 12, 24);
    QPalette red = star->palette();
    // The value is in COLORREF order, 0x00BBGGRR, so 0x0000FF is full red with no green or blue.
    red.setColor(QPalette::WindowText, ColorFromRef(0x0000FF));
    star->setPalette(red);

    label("备注：", x + 20, y + 88);
    m_edtRegionRemark = new QPlainTextEdit(this);
    SetCtrlId(m_edtRegionRemark, IDC_EDT_REGION_REMARK);
    m_edtRegionRemark->setGeometry(x + 100, y + 88, 210, 90);
    connect(m_edtRegionRemark, &QPlainTextEdit::textChanged, this,
            [this] { FilterRemark(m_edtRegionRemark, REMARK_MAX_BYTES); });

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + rc.width() - 190, y + rc.height() - 38, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + rc.width() - 100, y + rc.height() - 38, 80, 26);
    // Leaves Enter to the OK button even while this one has the focus.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CAddRegionDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CAddRegionDlg::~CAddRegionDlg() = default;

// Fills the members only when the unit has a region; otherwise it returns with all of them
// untouched. The name is kept twice: m_strRegionName follows the edit box, while m_strOldName
// stays as loaded for the name check in ModifyRegion.
void CAddRegionDlg::SetRgnUnit(const CRgnUnitPtr& pUnit)
{
    if (!pUnit)
        return;
    CRegionPtr region = pUnit->GetRegion();
    if (!region)
        return;
    m_nParentRgnID = pUnit->GetParentRgnID();
    m_strRegionName = region->GetName();
    m_strOldName = m_strRegionName;
    m_strRegionRemark = region->GetRemark();
    m_nRegionID = region->GetRegionID();
}

// The combo box is filled before InitCtrls, which locks it in modify mode with the region's parent
// already selected.
BOOL CAddRegionDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    UpdateData(FALSE);
    FillParentRegionCombo();
    InitCtrls();
    return TRUE;
}

void CAddRegionDlg::UpdateData(BOOL bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_strRegionName = m_edtRegionName->text();
        m_strRegionRemark = m_edtRegionRemark->toPlainText();
    } else {
        m_edtRegionName->setText(m_strRegionName);
        m_edtRegionRemark->setPlainText(m_strRegionRemark);
    }
}

void CAddRegionDlg::FillParentRegionCombo()
{
    m_cmbParentRegion->clear();
    m_cmbParentRegion->addItem(QStringLiteral("无"), -1);
    std::vector<CRegionPtr> regions;
    CRgnUnitManager::GetInstance()->GetAllRegions(regions);
    for (const CRegionPtr& region : regions)
        m_cmbParentRegion->addItem(region->GetName(), region->GetRegionID());
    // A parent id that is no region (a monitoring point selected in the tree) selects "无".
    const int index = m_nParentRgnID >= 0 ? m_cmbParentRegion->findData(m_nParentRgnID) : -1;
    // Entry 0 is "无" with data -1 and the regions follow from 1. With regions 3 and 7 listed,
    // parent 7 is found at index 2 and selected; parent 5 gives -1 and falls back to 0.
    m_cmbParentRegion->setCurrentIndex(index > 0 ? index : 0);
}

void CAddRegionDlg::InitCtrls()
{
    setWindowTitle(QStringLiteral("添加区域"));
    if (m_bModify) {
        m_cmbParentRegion->setEnabled(false);
        setWindowTitle(QStringLiteral("编辑区域"));
        UpdateData(FALSE);
    }
    m_edtRegionName->m_nMaxBytes = NAME_MAX_BYTES;
    FilterRemark(m_edtRegionRemark, REMARK_MAX_BYTES);
}

// Takes method and line from the caller, whose position is the one worth logging; __FILE__ can be
// expanded here because the callers are in the same source.
void CAddRegionDlg::Fail(const QString& text, const char* method, int line)
{
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, method, line);
    vmsgbox::Show(this, text);
}

BOOL CAddRegionDlg::ValidateParams()
{
    // Reads the controls itself, then trims the member. AddRegion and ModifyRegion use that
    // trimmed name, so the controls must not be read again between this check and the store.
    UpdateData(TRUE);
    m_strRegionName = m_strRegionName.trimmed();
    if (!m_strRegionName.isEmpty())
        return TRUE;
    const QString format = m_bModify ? QStringLiteral("修改区域失败(失败原因:%1)") : QStringLiteral("添加区域失败(失败原因:%1)");
    Fail(format.arg(QStringLiteral("区域名称不能为空")), "CAddRegionDlg::ValidateParams", __LINE__);
    return FALSE;
}

void CAddRegionDlg::OnOK()
{
    UpdateData(TRUE);
    if (!ValidateParams())
        return;
    const int index = m_cmbParentRegion->currentIndex();
    // Index 0 and the -1 of an empty selection both mean no parent. An edit sets this member too,
    // but ModifyRegion does not use it.
    m_nParentRgnID = index > 0 ? m_cmbParentRegion->itemData(index).toInt() : -1;
    const BOOL ok = m_bModify ? ModifyRegion() : AddRegion();
    if (ok)
        EndDialog(IDOK);
}

BOOL CAddRegionDlg::AddRegion()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // The name is checked before an id is requested, so a duplicate name ends here without
    // touching the store's ids.
    if (!mgr->IsRegionNameUnique(m_strRegionName)) {
        Fail(QStringLiteral("添加区域失败(失败原因:区域'%1'已存在)").arg(m_strRegionName), "CAddRegionDlg::AddRegion",
             __LINE__);
        return FALSE;
    }
    CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new (std::nothrow) CRgnUnit);
    CRegionPtr region = CRegionPtr::Adopt(new (std::nothrow) CRegion);
    // The nothrow form of new returns null when memory runs out, which this test turns into a
    // message instead of an exception.
    if (!unit || !region) {
        Fail(QStringLiteral("添加区域失败(失败原因:申请缓冲区失败)"), "CAddRegionDlg::AddRegion", __LINE__);
        return FALSE;
    }
    m_nRegionID = theApp.m_ResStore.GetAvailableRgnUnitID();
    region->SetRemark(m_strRegionRemark);
    unit->SetParams(region.Get(), m_strRegionName, m_nParentRgnID, RGNUNIT_REGION, m_nRegionID);
    // A negative id means none could be had; the short circuit then keeps the unit from reaching
    // the manager. On success m_nRegionID holds the new region's id for the opener.
    if (m_nRegionID < 0 || !mgr->AddRgnUnit(unit)) {
        // The store or the tree refused it: nothing was added, and the operator hears of it.
        Fail(QStringLiteral("添加区域失败(失败原因:数据操作出错)"), "CAddRegionDlg::AddRegion", __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CAddRegionDlg::ModifyRegion()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // A region that keeps its name fails the uniqueness test against itself, so the loaded name is
    // let through: changing only the remark of "A" passes, renaming "A" to an existing "B" does
    // not.
    if (!mgr->IsRegionNameUnique(m_strRegionName) && m_strRegionName != m_strOldName) {
        Fail(QStringLiteral("修改区域失败(失败原因:区域'%1'已存在)").arg(m_strRegionName), "CAddRegionDlg::ModifyRegion",
             __LINE__);
        return FALSE;
    }
    // The unit is looked up again by id rather than kept from SetRgnUnit, so a region no longer in
    // the tree is noticed here.
    CRgnUnitPtr unit = mgr->GetRgnUnitByID(m_nRegionID);
    if (unit && unit->GetRegion()) {
        // The new values go to the store first; the tree's unit takes them only once stored.
        CRgnUnitPtr edited = CRgnUnitPtr::Adopt(new CRgnUnit);
        CRegionPtr region = CRegionPtr::Adopt(new CRegion);
        region->SetRemark(m_strRegionRemark);
        // The parent comes from the unit in the tree, not from the combo box, so an edit cannot
        // move the region.
        edited->SetParams(region.Get(), m_strRegionName, unit->GetParentRgnID(), RGNUNIT_REGION, m_nRegionID);
        if (mgr->UpdateRgnUnit(edited))
            return TRUE;
    }
    // An unknown id, a unit without a region and a refused update all end here with the same
    // message.
    Fail(QStringLiteral("修改区域失败(失败原因:数据操作出错)"), "CAddRegionDlg::ModifyRegion", __LINE__);
    return FALSE;
}
