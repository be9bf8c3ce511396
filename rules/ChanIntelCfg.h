// Channel configuration models: everything the rule page edits for one channel of one device,
// as the raw blocks of the device with a backup of each taken at the last successful read or
// write; loading, checking and saving, restoring from the backups, drawing the rules over the
// video and turning mouse input into figure edits through the figure editor.
#pragma once
#include "DrawFigure.h"
#include "RsGlobals.h"
#include "VcaRecords.h"

#include <QString>
#include <cstdint>

class QPainter;

class CBaseChanIntelCfg {
public:
    // Load results.
    enum { LOAD_OK = 1, LOAD_NO_LOGIN = -1, LOAD_RULES = -2, LOAD_CTRL = -3, LOAD_ABILITY = -4, LOAD_VCA_OFF = -5,
           LOAD_STREAM = -6, LOAD_ENTER = -7, LOAD_MASK = -8 };

    CBaseChanIntelCfg();
    virtual ~CBaseChanIntelCfg();

    // Makes the model of a device type: 124 the analysis server's, 64 the day-segment model, every
    // other type the default model. The result is also kept in g_pChanIntelCfg.
    static CBaseChanIntelCfg* CreateChanIntelCfg(std::uint8_t devType);

    virtual int LoadCfg() { return -1; }
    virtual std::uint8_t SaveRuleCfg() = 0;
    virtual std::uint8_t RestoreCfg() = 0;
    virtual void DrawRules(QPainter& p, int daySeg) {}
    virtual void EndDrawing() { m_drawFigure.EndDrawing(); }
    virtual void SelectMaskRegion(int n, int daySeg);
    virtual int GetFirstMaskRegion(int daySeg);
    virtual void OnLButtonDown(int x, int y, int rule, int tool, int daySeg);
    virtual void OnMouseMove(int x, int y, int rule, int tool, int daySeg, bool leftButtonDown);
    virtual void OnRButtonDown(int rule, int tool, int daySeg);
    virtual void DeleteCurFigure(int rule, int daySeg) {}
    virtual void ResetDrawState(int, int) { m_drawFigure.ResetDrawState(); }
    virtual void OnBnClickedBtnDrawMaxsize(int rule, int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawMinsize(int rule, int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawunrule(int rule, int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawline(int rule, int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawEnterReg(int flag, int daySeg) {}
    virtual void OnBnClickedBtnDrawMaskReg(int flag, int daySeg) {}
    virtual void ClosePolygon(int rule, int daySeg, int tool) {}
    virtual void OnLButtonDownDrawLine(int x, int y, int rule, int daySeg) {}
    virtual void OnLButtonDownDrawRect(int x, int y, int rule, int daySeg) {}
    virtual void OnLButtonDownDrawUnRule(int x, int y, int rule, int daySeg) {}
    virtual void OnLButtonDownDrawMaxSize(int x, int y, int rule, int daySeg) {}
    virtual void OnLButtonDownDrawMinSize(int x, int y, int rule, int daySeg) {}
    virtual void SelectFigureAtPoint(int x, int y, int rule, int daySeg) {}
    virtual void SetMoveStartPoint(int x, int y, int rule, int daySeg) {}
    virtual void OnLButtonDownOnDrawEnterReg(int x, int y, int daySeg) {}
    virtual void OnLButtonDownOnDrawMaskReg(int x, int y, int daySeg) {}
    virtual void OnMouseMoveDrawLine(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveDrawRect(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveDrawUnRule(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveDrawMaxSize(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveDrawMinSize(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveMoveFigure(int x, int y, int rule, int daySeg) {}
    virtual void OnMouseMoveOnDrawEnterReg(int x, int y, int daySeg) {}
    virtual void OnMouseMoveOnDrawMaskReg(int x, int y, int daySeg) {}
    virtual std::uint8_t SaveSceneCmd() { return 0; }
    virtual void OnDrawFullWndTimer(int step, int rule, int daySeg) {}
    virtual void DrawAtmRegions(QPainter&) {}

    std::uint8_t SetDevInfo(std::int32_t login, int channel, const CDeviceInfo* dev);
    std::uint32_t GetVcaAbility() const { return m_dwVcaAbility; }
    void SetCurRuleIndex(int rule) { m_nCurRule = (rule >= 0 && rule < kMaxRules) ? rule : 0; }
    int GetCurRuleIndex() const { return m_nCurRule; }
    std::uint8_t IsAtmVcaType() const { return m_byAtm; }
    void ClearRegionCfg();
    // Copies the rules, enter region and mask regions of one day and segment of the day-segment
    // blocks to others: toDay 0 every day, 1..7 day toDay - 1; toSeg 0 every segment, 1..4
    // segment toSeg - 1; fromDay 0..6, fromSeg 0..3. Arguments out of range copy nothing.
    void CopyDayCfg(int toDay, int toSeg, int fromDay, int fromSeg);
    std::uint32_t DeviceType() const { return m_dwDevType; }
    std::uint8_t VcaType() const { return m_byVcaType; }
    int CurMaskIndex() const { return m_nCurMask; }
    // The mask list of a day and segment (the channel's list on models without segments).
    virtual MaskRegionList* MaskList(int daySeg);

    // Checks of a save; each shows its own message and returns 0 when refused.
    std::uint8_t CheckSizeFilter(VcaSizeFilter* filter, int ruleNumber);
    std::uint8_t CheckRuleDuration(VcaRuleCfg* cfg, std::uint32_t devType);

    // The blocks (current and backup).
    VcaRuleCfg m_ruleCfg{}, m_ruleCfgBak{};
    VcaCtrlCfg m_ctrlCfg{}, m_ctrlCfgBak{};
    VcaEnterRegion m_enterRegion{}, m_enterRegionBak{};
    MaskRegionList m_maskListBak{}, m_maskList{};
    VcaAtmFaceRule m_atmFaceRule{}, m_atmFaceRuleBak{};
    FaceSnapCfg m_faceSnapCfg{}, m_faceSnapCfgBak{};
    VcaPositionRule m_positionRule{}, m_positionRuleBak{};
    std::uint8_t m_streamSrc[492]{}, m_streamSrcBak[492]{};
    std::uint8_t m_streamPlan[13892]{}, m_streamPlanBak[13892]{};
    // The analysis server's rules (device type 124).
    VcaRuleCfg m_srvRuleCfg{}, m_srvRuleCfgBak{};
    // Rules, enter regions and mask regions per day and segment (device type 64).
    VcaDayRuleCfg m_dayRuleCfg{}, m_dayRuleCfgBak{};
    VcaDayEnterRegionCfg m_dayEnterCfg{}, m_dayEnterCfgBak{};
    VcaDayMaskRegionCfg m_dayMaskCfg{}, m_dayMaskCfgBak{};

    CDrawFigure m_drawFigure;

    // The index of the channel's entry in the control block, -1 when it has none.
    int CtrlIndex() const;
    // The channel's control entry (null when the channel has none).
    VcaCtrlInfo* CtrlInfo();
    const VcaCtrlInfo* CtrlInfo() const;

protected:
    // Offers the size-filter page the filter kinds the channel's analytics can do: 0 actual size
    // only, 1 pixel size only, 2 both.
    virtual int SizeFilterModeLevel();
    void RefillSizeFilterModes();
    bool IsFaceCaptureDevice() const;

    std::int32_t m_lLoginID = -1;
    std::uint32_t m_dwDevType = 0;
    int m_nChannel = -1;
    CDeviceInfo m_devInfo{};
    std::uint8_t m_byVcaType = 0;
    std::uint32_t m_dwVcaAbility = 0;
    int m_nCurRule = 0;
    std::uint8_t m_byAtm = 0;
    int m_nCurMask = 0;
};

// The model of recorders, analytics cameras, ATM analysers, face-capture devices, tracking domes
// and the people counter.
class CDVRChanIntelCfg : public CBaseChanIntelCfg {
public:
    int LoadCfg() override;
    std::uint8_t SaveRuleCfg() override;
    std::uint8_t RestoreCfg() override;
    void DrawRules(QPainter& p, int daySeg) override;

    void DeleteCurFigure(int rule, int daySeg) override;
    void OnBnClickedBtnDrawMaxsize(int rule, int flag, int daySeg) override;
    void OnBnClickedBtnDrawMinsize(int rule, int flag, int daySeg) override;
    void OnBnClickedBtnDrawunrule(int rule, int flag, int daySeg) override;
    void OnBnClickedBtnDrawline(int rule, int flag, int daySeg) override;
    void OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg) override;
    void OnBnClickedBtnDrawEnterReg(int flag, int daySeg) override;
    void OnBnClickedBtnDrawMaskReg(int flag, int daySeg) override;
    void ClosePolygon(int rule, int daySeg, int tool) override;
    void OnLButtonDownDrawLine(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownDrawRect(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownDrawUnRule(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownDrawMaxSize(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownDrawMinSize(int x, int y, int rule, int daySeg) override;
    void SelectFigureAtPoint(int x, int y, int rule, int daySeg) override;
    void SetMoveStartPoint(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownOnDrawEnterReg(int x, int y, int daySeg) override;
    void OnLButtonDownOnDrawMaskReg(int x, int y, int daySeg) override;
    void OnMouseMoveDrawLine(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveDrawRect(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveDrawUnRule(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveDrawMaxSize(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveDrawMinSize(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveMoveFigure(int x, int y, int rule, int daySeg) override;
    void OnMouseMoveOnDrawEnterReg(int x, int y, int daySeg) override;
    void OnMouseMoveOnDrawMaskReg(int x, int y, int daySeg) override;
    std::uint8_t SaveSceneCmd() override;
    void OnDrawFullWndTimer(int step, int rule, int daySeg) override;

    // The polygon a rule edits and draws (face events share rule 0's); null for other types.
    virtual VcaPolygon* GetRulePolygon(int rule, int daySeg = 0);
    // The rule block the page edits and its rule i (null outside 0..7).
    virtual VcaRuleCfg* RuleBlock() { return &m_ruleCfg; }
    virtual VcaRuleCfg* RuleBlockBak() { return &m_ruleCfgBak; }
    VcaRule* Rule(int rule) { return (rule >= 0 && rule < kMaxRules) ? &RuleBlock()->Rules[rule] : nullptr; }
    // The figure records a slot hands to the editor: the rule's line, size filter and event type,
    // the enter region. Null or 0 when the rule index is out of range.
    virtual VcaLine* RuleLine(int rule, int daySeg);
    virtual VcaSizeFilter* RuleSizeFilter(int rule, int daySeg);
    virtual std::uint32_t RuleEventType(int rule, int daySeg);
    virtual VcaEnterRegion* EnterRegion(int daySeg) { return &m_enterRegion; }

    int m_nPositionScene = 1;

protected:
    void AtmFaceToRule();
    void RuleToAtmFace();
    void FaceSnapToRule();
    void RuleToFaceSnap();
    VcaPolygon* CurMaskPolygon(int daySeg = 0);
    bool DrawsMasks() const;
    // Every check of a save, before anything is written; false after showing the refusal.
    bool CheckAll();
    bool CheckMaskRegions();
};

// The analysis server's model (device type 124): its own rule block, no face, ATM-face, scene or
// dome handling; line and region rules checked slightly differently.
class CSentraxChanIntelCfg : public CDVRChanIntelCfg {
public:
    int LoadCfg() override;
    std::uint8_t SaveRuleCfg() override;
    std::uint8_t RestoreCfg() override;
    void DrawRules(QPainter& p, int daySeg) override;
    VcaPolygon* GetRulePolygon(int rule, int daySeg = 0) override;
    VcaRuleCfg* RuleBlock() override { return &m_srvRuleCfg; }
    VcaRuleCfg* RuleBlockBak() override { return &m_srvRuleCfgBak; }
    void OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg) override;
    void OnLButtonDownDrawLine(int x, int y, int rule, int daySeg) override;

protected:
    int SizeFilterModeLevel() override;

private:
    bool CheckAllServer();
};

// The behaviour analyser's model (device type 64): eight rules, an enter region and four mask
// regions for each day of the week and each of four segments of the day. Every slot works on the
// day and segment of its key (10 x day + segment).
class CArdvekChanIntelCfg : public CDVRChanIntelCfg {
public:
    int LoadCfg() override;
    std::uint8_t SaveRuleCfg() override;
    std::uint8_t RestoreCfg() override;
    void DrawRules(QPainter& p, int daySeg) override;
    VcaPolygon* GetRulePolygon(int rule, int daySeg = 0) override;
    VcaLine* RuleLine(int rule, int daySeg) override;
    VcaSizeFilter* RuleSizeFilter(int rule, int daySeg) override;
    std::uint32_t RuleEventType(int rule, int daySeg) override;
    VcaEnterRegion* EnterRegion(int daySeg) override;
    MaskRegionList* MaskList(int daySeg) override;
    void OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg) override;
    void OnLButtonDownDrawLine(int x, int y, int rule, int daySeg) override;
    void OnLButtonDownOnDrawEnterReg(int x, int y, int daySeg) override;

    // Rule i of a day and segment (null for any index out of range).
    VcaDayRule* DayRule(int rule, int daySeg);

private:
    bool CheckAllDays();
};

// Day and segment of a key; false when either is out of range.
bool SplitDaySeg(int daySeg, int& day, int& seg);

extern CBaseChanIntelCfg* g_pChanIntelCfg;

// Face event kind of the ATM face block <-> event type of rule 0.
std::uint32_t FaceKindToEventType(int kind);
int EventTypeToFaceKind(std::uint32_t eventType);
