import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { NavBar } from "./NavBar";
import {
  initialPageState,
  pageReducer,
  type KeepListPlace,
  type NavigateTo,
  type SetCurrentPage,
} from "../lib/navigation";
import { createPageChanges } from "./pageChanges";
import { PageFailure } from "./PageFailure";
import { followCompanyLanguage, useTranslations } from "../shell/i18n";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { Notifications } from "../shell/notify";
import { pageFor } from "./pages";
import { SideNav } from "./SideNav";
import { loadApplicationData, startupServices } from "./startup";
import { useStorage } from "../storage/context";
import { useAppStore } from "../shell/store";

/**
 * The root of the page: runs the start-up load once (unless `startsLoad` is
 * false because the page started it before drawing), holds the page state
 * machine and draws the frame (notifications, navigation bar, side
 * navigation, main area) around the current page.
 */
export function App({ startsLoad = true }: { startsLoad?: boolean } = {}) {
  const store = useAppStore();
  const storage = useStorage();
  const translations = useTranslations();
  const [pageState, dispatch] = useReducer(pageReducer, initialPageState);
  const [sideNavOpen, setSideNavOpen] = useState(false);

  const [changes] = useState(() =>
    createPageChanges(dispatch, (id) => storage.getInvoiceWithItems(id)),
  );
  const navigateTo = useCallback<NavigateTo>(
    (page, id) => {
      changes.navigate(page, id);
      setSideNavOpen(false);
    },
    [changes],
  );
  const setCurrentPage = useCallback<SetCurrentPage>((page) => changes.setPage(page), [changes]);
  const keepListPlace = useCallback<KeepListPlace>(
    (place) => dispatch({ type: "keep-list-place", place }),
    [],
  );

  // The interface speaks the active company's language however the company
  // came into the store: the start-up, a switch, a new or imported company, a
  // saved setting; also when the page that made the change is gone by then.
  const interfaceLanguage = store.company?.interface_language ?? null;
  const locale = store.company?.locale;
  useEffect(() => {
    if (locale !== undefined)
      void followCompanyLanguage(translations, { interface_language: interfaceLanguage, locale });
  }, [translations, interfaceLanguage, locale]);

  // Once per page, also under React's development double start and when the
  // store changes (the load only uses its setters, which never change).
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !startsLoad) return;
    started.current = true;
    void loadApplicationData(store, startupServices(storage, translations));
  }, [store, storage, translations, startsLoad]);

  // A page that fails to draw leaves the frame and its navigation in place;
  // the frame failing leaves the failure and the way back. Another page is
  // drawn afresh.
  const failure = (error: Error, reset: () => void) => (
    <PageFailure
      error={error}
      onBack={() => {
        reset();
        navigateTo("dashboard");
      }}
    />
  );
  return (
    <ErrorBoundary fallback={failure}>
      <Notifications />
      <NavBar
        currentPage={pageState.page}
        companyName={store.company?.name}
        navigateTo={navigateTo}
        onOpenSideNav={() => setSideNavOpen(true)}
      />
      <SideNav
        open={sideNavOpen}
        onOpenChange={setSideNavOpen}
        currentPage={pageState.page}
        navigateTo={navigateTo}
      />
      <main style={{ margin: 0, padding: 0 }}>
        <div className="page-container" style={{ padding: "20px 20px 20px 10px" }}>
          <ErrorBoundary key={`${pageState.page}:${pageState.selectedId}`} fallback={failure}>
            {pageFor(pageState, navigateTo, setCurrentPage, keepListPlace)}
          </ErrorBoundary>
        </div>
      </main>
    </ErrorBoundary>
  );
}
