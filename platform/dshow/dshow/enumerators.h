// Enumerators of a filter's pins and of a pin's offered media types. Both
// read live through GetPin/GetMediaType by position and hold a reference on
// their filter or pin for as long as they live.
#pragma once

#include <strmif.h>

#include "dshow/filter.h"

class CEnumPins : public IEnumPins, public CBaseObject {
 public:
  CEnumPins(CBaseFilter* filter, int position = 0);
  ~CEnumPins() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  volatile LONG m_cRef = 1;
  CBaseFilter* m_pFilter;  // counted
  int m_Position;
};

class CEnumMediaTypes : public IEnumMediaTypes, public CBaseObject {
 public:
  CEnumMediaTypes(CBasePin* pin, int position = 0);
  ~CEnumMediaTypes() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  volatile LONG m_cRef = 1;
  CBasePin* m_pPin;  // counted (through its filter)
  int m_Position;
};
