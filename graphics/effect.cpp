#include "graphics/effect.h"

#include <utility>

#include "graphics/layer.h"
#include "platform/win32.h"
#include "script/data.h"

std::vector<CEffect*> g_Effects;
CEffect* g_CurrentEffect = nullptr;
CLayer* g_FadeLayer = nullptr;

namespace {

int32_t Alpha(const CLayer* layer) { return (int32_t)(layer->m_Color[0] >> 24); }

void SetAlphaAndUpdate(CLayer* layer, int64_t alpha) {
    layer->SetAlpha(0, (int)alpha);
    layer->Update();
}

void Show(CLayer* layer, bool visible) { layer->m_Visible = visible; }

}  // namespace

CEffect::CEffect() : m_Target(nullptr), m_Duration(500), m_EndTime(0), m_Next(nullptr) {}

CEffect::~CEffect() { delete m_Next; }

int32_t CEffect::Remaining() const { return (int32_t)(m_EndTime - timeGetTime()); }

int64_t CEffect::Elapsed(int64_t d, int64_t r, int64_t scale) { return (d - r) * scale / d; }

bool CEffect::UpdateNext() { return m_Next ? m_Next->Update() : true; }

bool CEffect::BeginRun(int duration, CLayer** layers) {
    if (!layers || !layers[0]) {
        // No layer: this effect and the whole chain after it go idle.
        m_Target = nullptr;
        if (m_Next) m_Next->Start(0, nullptr, nullptr);
        return false;
    }
    m_Target = layers[0];
    m_Duration = duration;
    return true;
}

void CEffect::StartChain(int duration, CLayer** layers, CImage** images) {
    if (layers[1]) {
        if (!m_Next) m_Next = MakeNext();
        m_Next->Start(duration, layers + 1, images ? images + 1 : nullptr);
    } else if (m_Next) {
        m_Next->Start(0, nullptr, nullptr);
    }
    // Read after the chain has started, so that no later effect ends first.
    m_EndTime = timeGetTime() + (uint32_t)m_Duration;
}

// ---- One working copy ----------------------------------------------------

CEfcSingle::CEfcSingle(int type) : m_Work(new CLayer), m_Type(type) {}

CEfcSingle::~CEfcSingle() {
    delete m_Work;
    m_Work = nullptr;
}

CEffect* CEfcSingle::MakeNext() const { return new CEfcSingle(m_Type); }

void CEfcSingle::HideWork() {
    if (m_Work) Show(m_Work, false);
}

void CEfcSingle::Start(int duration, CLayer** layers, CImage** images) {
    if (!BeginRun(duration, layers)) return;
    m_Work->CopyFrom(*m_Target);
    Show(m_Target, false);
    Show(m_Work, true);
    if (m_Type == 1) m_Work->SetAlpha(0, 0);
    if (m_Type == 4) m_Work->m_X -= g_Data.m_Width;
    m_Work->Update();
    StartChain(duration, layers, images);
}

bool CEfcSingle::Update() {
    // Idle, or its target was deleted: the rest of the chain still runs.
    if (!m_Target) return UpdateNext();
    int32_t r = Remaining();
    if (r > 0) {
        int64_t d = m_Duration, a = Alpha(m_Target), w = g_Data.m_Width;
        switch (m_Type) {
            case 0: SetAlphaAndUpdate(m_Work, a * r / d); break;
            case 1: SetAlphaAndUpdate(m_Work, Elapsed(d, r, a)); break;
            case 3:
                m_Work->m_X = (int32_t)(m_Target->m_X - Elapsed(d, r, w));
                m_Work->Update();
                break;
            case 4:
                m_Work->m_X = (int32_t)(m_Target->m_X - w * r / d);
                m_Work->Update();
                break;
        }
        UpdateNext();
        return false;
    }
    Show(m_Work, false);
    // Fades and slides out leave the layer hidden; the others bring it back.
    if (m_Type == 1 || m_Type == 4) Show(m_Target, true);
    return UpdateNext();
}

// ---- Crossfades ------------------------------------------------------------

CEfcFeedChange::CEfcFeedChange() : m_Work(new CLayer), m_Work2(new CLayer) {
    // Both copies take the target's z, so the layer set orders them by
    // address. The new picture (m_Work2) goes in front, so that the last
    // frames before the end already look like the end: the new image at the
    // layer's alpha.
    if (LayerLess()(m_Work, m_Work2)) std::swap(m_Work, m_Work2);
}

CEfcFeedChange::~CEfcFeedChange() {
    delete m_Work;
    m_Work = nullptr;
    delete m_Work2;
    m_Work2 = nullptr;
}

void CEfcFeedChange::HideWork() {
    if (m_Work) Show(m_Work, false);
    if (m_Work2) Show(m_Work2, false);
}

CEffect* CEfcFeedChange::MakeNext() const { return new CEfcFeedChange; }

CEffect* CEfcSlideChange::MakeNext() const { return new CEfcSlideChange; }

void CEfcFeedChange::Start(int duration, CLayer** layers, CImage** images) {
    if (!BeginRun(duration, layers)) return;
    m_Work->CopyFrom(*m_Target);
    m_Target->SetImage(0, images ? images[0] : nullptr);
    m_Target->Update();
    m_Work2->CopyFrom(*m_Target);
    Show(m_Target, false);
    Show(m_Work, true);
    m_Work->Update();
    Show(m_Work2, true);
    m_Work2->SetAlpha(0, 0);
    m_Work2->Update();
    // A list of images shorter than the list of layers leaves the rest without one.
    StartChain(duration, layers, images && images[0] ? images : nullptr);
}

bool CEfcFeedChange::Update() {
    if (!m_Target) return UpdateNext();
    int32_t r = Remaining();
    if (r > 0) {
        int64_t d = m_Duration, a = Alpha(m_Target);
        SetAlphaAndUpdate(m_Work, a * r / d);
        SetAlphaAndUpdate(m_Work2, Elapsed(d, r, a));
        UpdateNext();
        return false;
    }
    Show(m_Work, false);
    Show(m_Work2, false);
    Show(m_Target, true);
    return UpdateNext();
}

// ---- The set of effects ----------------------------------------------------

void StartEffect(int type, int duration, CLayer** layers, CImage** images) {
    if (type < 0 || type > 5) throw CExecException("エフェクトの種類が不正です 種類:%d", type);
    if (g_Effects.size() < 6) return;  // the engine has not made its effects
    if (!layers[0]) {
        // No layer listed: the black fade layer, with the fades turned round.
        layers[0] = g_FadeLayer;
        layers[1] = nullptr;
        if (type == 2) return;
        if (type == 0)
            type = 1;
        else if (type == 1)
            type = 0;
    }
    g_CurrentEffect = g_Effects[(size_t)type];
    if (duration == 0) duration = 500;
    g_CurrentEffect->Start(duration, layers, images);
}

bool UpdateEffect() {
    if (!g_CurrentEffect) return true;
    if (!g_CurrentEffect->Update()) return false;
    g_CurrentEffect = nullptr;
    return true;
}

void InitEffects() {
    g_CurrentEffect = nullptr;
    g_Effects.push_back(new CEfcFeedOut);
    g_Effects.push_back(new CEfcFeedIn);
    g_Effects.push_back(new CEfcFeedChange);
    g_Effects.push_back(new CEfcSlideOut);
    g_Effects.push_back(new CEfcSlideIn);
    g_Effects.push_back(new CEfcSlideChange);
    g_FadeLayer = new CLayer;
    g_FadeLayer->m_Visible = false;
    g_FadeLayer->m_X = g_Data.m_Width / 2;
    g_FadeLayer->m_Y = g_Data.m_Height / 2;
    g_FadeLayer->SetZ(0);
    g_FadeLayer->m_Width = g_Data.m_Width;
    g_FadeLayer->m_Height = g_Data.m_Height;
    g_FadeLayer->SetColor(0, 0x000000);
    g_FadeLayer->SetAlpha(0, 255);
    g_FadeLayer->Update();
}

void DestroyEffects() {
    if (g_FadeLayer) {
        CLayer* fade = g_FadeLayer;
        g_FadeLayer = nullptr;
        delete fade;
    }
    while (!g_Effects.empty()) {
        CEffect* e = g_Effects.back();
        g_Effects.pop_back();
        delete e;
    }
    g_CurrentEffect = nullptr;
}

// Before the effects are made there is no fade layer: its record is that of a
// fresh layer, and a record read then is dropped.
void SaveFadeLayer(CMyFile* file, std::vector<CVar*>& table) {
    if (g_FadeLayer) return g_FadeLayer->Save(file, table);
    CLayer fresh;
    fresh.Save(file, table);
}

void LoadFadeLayer(CMyFile* file, std::vector<CVar*>& table) {
    if (g_FadeLayer) return g_FadeLayer->Load(file, table);
    CLayer dropped;
    dropped.Load(file, table);
}

void ForgetEffectTarget(CLayer* layer) {
    for (CEffect* head : g_Effects)
        for (CEffect* e = head; e; e = e->m_Next)
            if (e->m_Target == layer) {
                e->m_Target = nullptr;
                e->HideWork();
            }
}
