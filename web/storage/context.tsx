// How the page's components reach its one storage object.
import { createContext, useContext, type ReactNode } from "react";
import type { AppStorage } from "./storage";

const StorageContext = createContext<AppStorage | null>(null);

export function StorageProvider({
  storage,
  children,
}: {
  storage: AppStorage;
  children: ReactNode;
}) {
  return <StorageContext.Provider value={storage}>{children}</StorageContext.Provider>;
}

/** The storage object of the nearest StorageProvider. */
export function useStorage(): AppStorage {
  const storage = useContext(StorageContext);
  if (!storage) throw new Error("useStorage needs a StorageProvider above the component");
  return storage;
}
