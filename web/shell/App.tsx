export function App() {
  return (
    <main className="quillora-start">
      <h1>Quillora</h1>
    </main>
  );
}
