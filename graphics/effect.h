// The six screen transitions and the black full-screen fade layer. An effect
// never animates its layers: it moves or fades working copies of them.
#pragma once

#include <cstdint>
#include <vector>

class CImage;
class CLayer;
class CMyFile;
class CVar;

class CEffect {
public:
    CEffect();
    virtual ~CEffect();
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // Begins a run on the first listed layer and hands the rest of both
    // lists to the chained effect; a null list makes the chain idle.
    virtual void Start(int duration, CLayer** layers, CImage** images) = 0;
    // True when this effect and every effect chained after it have ended or are idle.
    virtual bool Update() = 0;

    CLayer* m_Target;
    int32_t m_Duration;
    uint32_t m_EndTime;
    CEffect* m_Next;

protected:
    // The steps every class shares; the classes add their own around them.
    // BeginRun takes the first listed layer, or makes the chain idle (false).
    bool BeginRun(int duration, CLayer** layers);
    void StartChain(int duration, CLayer** layers, CImage** images);
    virtual CEffect* MakeNext() const = 0;
    // The target is gone: its working copies must not go on showing it.
    virtual void HideWork() = 0;
    // Milliseconds left of the run, as a signed difference across the clock's wrap.
    int32_t Remaining() const;
    bool UpdateNext();
    // The share of the run that is over, as (d - r) x scale / d in 64 bits.
    static int64_t Elapsed(int64_t d, int64_t r, int64_t scale);

    friend void ForgetEffectTarget(CLayer* layer);
};

// Fade out (type 0), fade in (1), slide out (3), slide in (4): one working copy.
class CEfcSingle : public CEffect {
public:
    explicit CEfcSingle(int type);
    ~CEfcSingle() override;
    void Start(int duration, CLayer** layers, CImage** images) override;
    bool Update() override;
    CLayer* m_Work;

protected:
    CEffect* MakeNext() const override;
    void HideWork() override;

private:
    int m_Type;
};

class CEfcFeedOut : public CEfcSingle {
public:
    CEfcFeedOut() : CEfcSingle(0) {}
};
class CEfcFeedIn : public CEfcSingle {
public:
    CEfcFeedIn() : CEfcSingle(1) {}
};
class CEfcSlideOut : public CEfcSingle {
public:
    CEfcSlideOut() : CEfcSingle(3) {}
};
class CEfcSlideIn : public CEfcSingle {
public:
    CEfcSlideIn() : CEfcSingle(4) {}
};

// The crossfades (types 2 and 5): the old picture fades out while the new one fades in.
class CEfcFeedChange : public CEffect {
public:
    CEfcFeedChange();
    ~CEfcFeedChange() override;
    void Start(int duration, CLayer** layers, CImage** images) override;
    bool Update() override;
    CLayer* m_Work;
    CLayer* m_Work2;

protected:
    CEffect* MakeNext() const override;
    void HideWork() override;
};

class CEfcSlideChange : public CEfcFeedChange {
protected:
    CEffect* MakeNext() const override;
};

extern std::vector<CEffect*> g_Effects;
extern CEffect* g_CurrentEffect;
extern CLayer* g_FadeLayer;

// Raises the run-time error for a type outside 0 to 5.
void StartEffect(int type, int duration, CLayer** layers, CImage** images);
bool UpdateEffect();
void InitEffects();
void DestroyEffects();
void SaveFadeLayer(CMyFile* file, std::vector<CVar*>& table);
void LoadFadeLayer(CMyFile* file, std::vector<CVar*>& table);
// A layer about to be destroyed: every effect that targets it drops it first.
void ForgetEffectTarget(CLayer* layer);
